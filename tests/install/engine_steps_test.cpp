// The install steps against the real registry (redirected to a scratch key), real files and real
// processes under Wine: uninstall entry, application path, channel and configuration values, the
// launch of the tray program, stopping the product's programs, the suite probe and the module
// updater.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/setup_app.h"
#include "install/extract_files.h"
#include "install/install_steps_win.h"
#include "install/setup_helper.h"
#include "install/setup_helper_testing.h"
#include "tests/common/engine_recorder_win.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/utf8_text_win.h"
#include "util/path_util_win.h"
#include "util/system_info_win.h"

using namespace test_support;

namespace {

// The uninstall and configuration keys are read below HKEY_CURRENT_USER in these tests, while the
// two App Paths keys that follow are written below HKEY_LOCAL_MACHINE.
const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel";
const std::wstring kConfigKey = L"Software\\TavrinPackDesk\\ondrel\\Config";
const std::wstring kSuiteAppPath =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavringuard.exe";
const std::wstring kAntivirusAppPath =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavrinshield.exe";

// Members are destroyed in reverse order, so the folder goes before the registry redirection ends.
// The folder path exists twice on purpose: dir_ owns and removes the tree, install_ names the
// folder the steps are told to work in.
class EngineSteps : public ::testing::Test {
 protected:
  // Options, update mode and association flags live for the whole process, not for one test. The
  // RunApp test leaves several of them switched on, so each test starts by putting them back. If
  // the folder is refused, the assertion here keeps the test body from running.
  void SetUp() override {
    setSetupHost(&SetupAppHost());
    SetupApp::Instance().MutableOptions().clear();
    setUpdateModeForTesting(false);
    setAssocPdfFlag(false);
    setAssocEbookFlag(false);
    // A blank in the folder: the uninstall command must stay one program.
    install_ = dir_ / L"Ondrel Install";
    CreateDirectoryW(install_.c_str(), nullptr);
    ASSERT_TRUE(setInstallDir(install_.c_str()));
  }

  ScratchRegistry registry_;
  TempFolder dir_{L"steps"};
  std::wstring install_;
};

TEST_F(EngineSteps, UninstallEntryHoldsEveryValueWithItsType) {
  // The second file lies two folders down, so the size comes out right only if the walk goes into
  // subfolders: 3000 bytes alone would give 2 KiB, not 4.
  WriteFilledFile(install_ + L"\\a.bin", 3000);
  WriteFilledFile(install_ + L"\\sub\\deeper\\b.bin", 2000);
  SYSTEMTIME today;
  GetLocalTime(&today);

  ASSERT_TRUE(writeUninstallEntry(HKEY_CURRENT_USER));

  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // The entry is expected to carry the version of the running executable, which here is the test
  // program itself.
  const std::wstring version = GetFileVersionString(self);
  wchar_t date[16];
  // Month and day are padded to two digits, so the fifth of March ends in 0305.
  wsprintfW(date, L"%04d%02d%02d", today.wYear, today.wMonth, today.wDay);
  struct Expect {
    const wchar_t* name;
    std::wstring text;
  };
  const Expect texts[] = {
      {L"DisplayIcon", install_ + L"\\OndrelTray.exe"},
      {L"DisplayName", L"Ondrel"},  // Wine reports Windows 7 unless told otherwise
      {L"DisplayVersion", version},
      {L"InstallDate", date},
      {L"InstallLocation", install_},
      {L"Publisher", L"https://www.ondrel.example"},
      {L"UninstallString", L"\"" + install_ + L"\\uninst.exe\""},
  };
  // A missing value ends the test at once, since nothing else about it can be compared. Wrong
  // types or texts are only noted, so one run reports them together.
  for (const Expect& e : texts) {
    RegValue v = ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, e.name);
    ASSERT_TRUE(v.present) << Narrow(e.name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << Narrow(e.name);
    EXPECT_EQ(v.text(), e.text) << Narrow(e.name);
    // Stored with its terminating NUL.
    EXPECT_EQ(v.data.size(), (e.text.size() + 1) * sizeof(wchar_t)) << Narrow(e.name);
  }
  RegValue size = ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"EstimatedSize");
  EXPECT_EQ(size.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(size.dword(), 4u);  // 5000 bytes in KiB, rounded down

  // Windows reads the command as one quoted program path, blank and all.
  std::vector<std::wstring> words =
      SplitCommandLine(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"UninstallString").text());
  // Without the quotes the blank in "Ondrel Install" would split the path into two words.
  ASSERT_EQ(words.size(), 1u);
  EXPECT_EQ(words[0], install_ + L"\\uninst.exe");
}

TEST_F(EngineSteps, FolderSizeCountsPastFourGiBAndSkipsNothingElse) {
  WriteFilledFile(install_ + L"\\one.bin", 1000);
  WriteFilledFile(install_ + L"\\two\\three.bin", 24);
  // 1000 + 24 bytes, one file in the folder and one below it. A trailing backslash on the folder
  // must not change the sum.
  EXPECT_EQ(getDirectorySize(install_.c_str()), 1024u);
  EXPECT_EQ(getDirectorySize((install_ + L"\\").c_str()), 1024u);
  // A missing folder counts as 0 bytes.
  EXPECT_EQ(getDirectorySize((dir_ / L"missing").c_str()), 0u);

  // A sparse file of 5 GiB: a 32-bit sum would wrap to 1 GiB.
  HANDLE big = CreateFileW((install_ + L"\\big.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(big, INVALID_HANDLE_VALUE);
  LARGE_INTEGER end;
  // The ll suffix matters: 5 << 30 does not fit into a 32-bit int. The value is 5368709120.
  end.QuadPart = 5ll << 30;
  // Moving the pointer and setting the end there gives the file its length without writing 5 GiB
  // of data.
  bool grown = SetFilePointerEx(big, end, nullptr, FILE_BEGIN) && SetEndOfFile(big);
  // Closed before the assertion, which leaves the test when it fails, and before the folder is
  // measured again.
  CloseHandle(big);
  ASSERT_TRUE(grown) << "the 5 GiB sparse file could not be made";
  EXPECT_EQ(getDirectorySize(install_.c_str()), (5ull << 30) + 1024u);
}

TEST_F(EngineSteps, AppPathAndChannels) {
  ASSERT_TRUE(writeAppPath());
  const std::wstring appPath = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\OndrelTray.exe";
  // A null name reads the key's default value, where App Paths keeps the full program path. The
  // Path value beside it holds the folder alone.
  RegValue program = ReadRegValue(HKEY_CURRENT_USER, appPath, nullptr);
  EXPECT_EQ(program.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(program.text(), install_ + L"\\OndrelTray.exe");
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, appPath, L"Path").text(), install_);

  // An empty channel must leave no trace: neither value may exist afterwards, not even as an empty
  // text.
  writeChannelValues(L"");
  EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"channel").present);
  EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"newChannel").present);

  // Two calls show the difference between the values: "channel" keeps the first text it was given,
  // ab12, while "newChannel" follows the latest, zz.
  writeChannelValues(L"ab12");
  writeChannelValues(L"zz");
  RegValue first = ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"channel");
  RegValue latest = ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"newChannel");
  EXPECT_EQ(first.type, static_cast<DWORD>(REG_SZ));
  EXPECT_EQ(first.text(), L"ab12");
  EXPECT_EQ(latest.text(), L"zz");
}

TEST_F(EngineSteps, RunAppWritesTheConfigurationAndStartsTheTrayOnce) {
  const std::wstring tray = install_ + L"\\OndrelTray.exe";
  // The recording program takes the tray's place, so what runApp starts leaves its command line
  // behind to be read.
  InstallRecorder(tray);
  OptionMap& options = SetupApp::Instance().MutableOptions();
  // The options work as switches: being in the map is enough, and the empty value adds nothing to
  // the arguments expected below.
  options[L"silent"] = L"";
  options[L"show"] = L"";
  // These two come from their own flags, not from the option map, and must show up as /update and
  // /assoc. The e-book flag stays off from SetUp, so the list ends after ".pdf,".
  setUpdateModeForTesting(true);
  setAssocPdfFlag(true);

  ASSERT_TRUE(runApp());

  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"instType").dword(), 1u);
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"instType").type, static_cast<DWORD>(REG_DWORD));
  RegValue combo = ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"combo");
  EXPECT_EQ(combo.text(), L"worvel");
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, L"Software\\TavrinPackDesk\\ondrel", nullptr).text(),
            install_ + L"\\Ondrel.exe");

  // The tray is a process of its own, so its record may appear some time after runApp has
  // returned.
  std::vector<std::wstring> starts = WaitForStarts(tray, 1);
  ASSERT_EQ(starts.size(), 1u);
  std::vector<std::wstring> words = SplitCommandLine(starts[0]);
  // Guards words[0] and the begin() + 1 below, which need at least one word.
  ASSERT_GE(words.size(), 1u);
  EXPECT_TRUE(IsSamePath(words[0], tray)) << Narrow(starts[0]);
  std::vector<std::wstring> args(words.begin() + 1, words.end());
  EXPECT_EQ(args,
            (std::vector<std::wstring>{L"/from=setup", L"/silent", L"/show", L"/update", L"/assoc=.pdf,"}));
  // Compared as raw text too, because splitting into words would hide extra blanks or quotes.
  const std::wstring tail = L"/from=setup /silent /show /update /assoc=.pdf,";
  EXPECT_EQ(starts[0].substr(starts[0].size() - tail.size()), tail);
}

TEST_F(EngineSteps, StopsOnlyTheProductProgramsInsideTheInstallFolder) {
  // The four programs separate the two conditions: a and b have product names inside the install
  // folder, c has a product name outside it, and d lies inside under another name. Only a and b
  // may be stopped.
  TempFolder elsewhere(L"elsewhere");
  const std::wstring inside = install_ + L"\\Ondrel.exe";
  const std::wstring insideUtil = install_ + L"\\Utils\\TavrinFeedback.exe";
  const std::wstring outside = elsewhere / L"Ondrel.exe";
  const std::wstring unrelated = install_ + L"\\Helper.exe";
  for (const std::wstring& exe : {inside, insideUtil, outside, unrelated}) InstallRecorder(exe);
  // Each stays for 60 seconds, so a program found ended below was stopped and did not run out by
  // itself.
  HANDLE a = StartProgram(inside, L"--stay=60000");
  HANDLE b = StartProgram(insideUtil, L"--stay=60000");
  HANDLE c = StartProgram(outside, L"--stay=60000");
  HANDLE d = StartProgram(unrelated, L"--stay=60000");
  ASSERT_TRUE(a && b && c && d);
  // Each has started once it has recorded its command line.
  for (const std::wstring& exe : {inside, insideUtil, outside, unrelated})
    ASSERT_EQ(WaitForStarts(exe, 1).size(), 1u);

  EXPECT_TRUE(terminateRunningProgram());

  // The stop waits for the programs it ended, so they are gone when it returns.
  EXPECT_EQ(WaitForSingleObject(a, 0), WAIT_OBJECT_0);
  EXPECT_EQ(WaitForSingleObject(b, 0), WAIT_OBJECT_0);
  // A timeout of 0 looks at the handle without waiting: WAIT_TIMEOUT means the process is still
  // running.
  EXPECT_EQ(WaitForSingleObject(c, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  EXPECT_EQ(WaitForSingleObject(d, 0), static_cast<DWORD>(WAIT_TIMEOUT));
  // Starts at 1 so that a failed query cannot pass for exit code 0.
  DWORD code = 1;
  GetExitCodeProcess(a, &code);
  EXPECT_EQ(code, 0u);
  // The survivors are ended here, and waited for, because Windows does not delete the file of a
  // running program and the temporary folders are removed when the test ends.
  for (HANDLE h : {c, d}) {
    TerminateProcess(h, 0);
    WaitForSingleObject(h, 10000);
  }
  for (HANDLE h : {a, b, c, d}) CloseHandle(h);
}

TEST_F(EngineSteps, InstalledVersionNewerThanTheSetup) {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  const std::wstring own = GetFileVersionString(self);  // 0.0.0.0: the test has no version resource
  ASSERT_FALSE(own.empty());
  struct Case {
    const wchar_t* installed;  // null: no uninstall entry
    bool lower;
  };
  const Case cases[] = {
      {nullptr, false}, {L"0.0.0.0", false}, {L"0.0.0.1", true}, {L"0.0", false}, {L"1", true}};
  for (const Case& c : cases) {
    // Every round starts without the key, so the null case really has no entry and no earlier
    // version is left over.
    SHDeleteKeyW(HKEY_CURRENT_USER, kUninstallKey.c_str());
    if (c.installed) WriteRegText(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion", c.installed);
    EXPECT_EQ(isLowerSetup(), c.lower) << (c.installed ? Narrow(c.installed) : "none");
  }
}

// The suite probe over the registry and the suite's files.
class SuiteRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    setSetupHost(&SetupAppHost());
    SetupApp::Instance().MutableOptions().clear();
  }

  // Adds files to those already there, so the states within a test build on each other. The
  // content is 10 bytes of filler, so the probe's answers rest on names and places.
  void layout(std::initializer_list<const wchar_t*> files) {
    for (const wchar_t* f : files) WriteFilledFile(suite_ / f, 10);
  }

  ScratchRegistry registry_;
  TempFolder suite_{L"suite"};
  TempFolder antivirus_{L"antivirus"};
};

// One long sequence: each step changes the registry or the files and probes again, keeping what
// came before. Moving or dropping a step changes the answers expected after it.
TEST_F(SuiteRoute, DecisionOverRegistryAndFiles) {
  HMODULE self = GetModuleHandleW(nullptr);
  const std::wstring modules = std::wstring(L"Modules\\");
  const std::wstring M2 = modules + L"TavrinPlugExt.dll";
  const std::wstring M1 = modules + L"TavrinPlugCore.dll";
  const std::wstring M3 = modules + L"TavrinVerCore.dll";
  const std::wstring M4 = modules + L"TavrinVerExt.dll";

  EXPECT_EQ(probeSecuritySuite(self), 0) << "no suite key";

  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSuiteAppPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &key, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(probeSecuritySuite(self), 0) << "key without Path";

  // An empty folder must not make the probe look for the fixer in the current folder.
  {
    TempFolder current(L"cwd");
    WriteFilledFile(current / L"tavrinholemend.exe", 10);
    wchar_t before[MAX_PATH] = {};
    // The current folder belongs to the whole process. It is put back before the block ends,
    // because a folder that is still current cannot be removed, and the check between is an
    // EXPECT, so the restore runs even when it fails.
    GetCurrentDirectoryW(MAX_PATH, before);
    SetCurrentDirectoryW(current.path().c_str());
    WriteRegText(HKEY_LOCAL_MACHINE, kSuiteAppPath, L"Path", L"");
    EXPECT_EQ(probeSecuritySuite(self), 0) << "empty Path";
    SetCurrentDirectoryW(before);
  }

  WriteRegText(HKEY_LOCAL_MACHINE, kSuiteAppPath, L"Path", suite_.path());
  EXPECT_EQ(probeSecuritySuite(self), 0) << "empty suite folder";

  layout({L"TavrinProtVer.dll"});
  EXPECT_EQ(probeSecuritySuite(self), 16) << "H without M1";
  layout({M1.c_str()});
  EXPECT_EQ(probeSecuritySuite(self), 10) << "H and M1, no antivirus";
  WriteRegText(HKEY_LOCAL_MACHINE, kAntivirusAppPath, L"Path", antivirus_.path());
  EXPECT_EQ(probeSecuritySuite(self), 6) << "antivirus without its theme tool";
  // The theme tool alone takes the answer from 6 back to 10, the value seen without any antivirus
  // entry.
  WriteFilledFile(antivirus_ / L"TavrinThemeKit.exe", 10);
  EXPECT_EQ(probeSecuritySuite(self), 10) << "antivirus with its theme tool, setup outside it";

  layout({L"tavrinholemend.exe"});
  EXPECT_EQ(probeSecuritySuite(self), 1) << "fixer";
  EXPECT_TRUE(isSuiteRoute());

  // The setup inside the antivirus folder (compared without regard to case) never takes the route.
  std::wstring ownDir = OwnFolder();
  // Changes the text in place, so the registered folder and the real one differ in nothing but
  // case.
  CharUpperW(&ownDir[0]);
  WriteRegText(HKEY_LOCAL_MACHINE, kAntivirusAppPath, L"Path", ownDir);
  // (The theme tool is then looked for in the setup's folder, where there is none.)
  EXPECT_EQ(probeSecuritySuite(self), 6) << "fixer, setup inside the antivirus folder";
  EXPECT_FALSE(isSuiteRoute());
  // Back to the folder that holds the theme tool, so the checks below are not affected by the
  // previous step.
  WriteRegText(HKEY_LOCAL_MACHINE, kAntivirusAppPath, L"Path", antivirus_.path());

  layout({M2.c_str()});
  EXPECT_EQ(probeSecuritySuite(self), 1) << "fixer and M2 alone";
  layout({M4.c_str()});
  EXPECT_EQ(probeSecuritySuite(self), 0x20) << "fixer, M2 and M4";
  layout({M3.c_str()});
  EXPECT_EQ(probeSecuritySuite(self), 0xA0) << "fixer, M2, M3, M4";
  // Only M4 goes; M2 stays on disk. Without M4 the 0x20 disappears and the 1 returns, as with M2
  // alone, and M3 still adds 0x80, giving 0x81.
  DeleteFileW((suite_ / M4).c_str());
  EXPECT_EQ(probeSecuritySuite(self), 0x81) << "fixer, M3";
  // The route is taken at 1 but not at 0x81, although the fixer is present both times.
  EXPECT_FALSE(isSuiteRoute());
}

// What the signature seam saw while the updater was being checked.
struct CheckSeen {
  int calls = 0;
  std::wstring path;
  DWORD writeError = 0;
  bool answer = false;
};
// The check is a plain function, so it reports through this variable. The test resets it before
// each run, which makes calls count that run alone.
CheckSeen seen;

// Stands in for the signature check. While it is called, it tries to open the file for writing and
// grants all sharing itself, so a sharing violation can only come from a handle that someone else
// holds. OPEN_EXISTING leaves the content untouched.
bool recordingCheck(const wchar_t* path) {
  ++seen.calls;
  seen.path = path;
  HANDLE w = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  // The error is read straight after the open, before another call can replace it. 0 means the
  // file could be opened for writing.
  seen.writeError = w == INVALID_HANDLE_VALUE ? GetLastError() : 0;
  if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
  return seen.answer;
}

TEST_F(SuiteRoute, ModuleUpdaterStartsOnlyWhenSignedWithItsExactArguments) {
  // The suite folder is found once per process; this test owns it.
  WriteRegText(HKEY_LOCAL_MACHINE, kSuiteAppPath, L"Path", suite_.path());
  const std::wstring updater = suite_ / L"Utils\\ModuleUpdate.exe";
  // This lookup also fixes the remembered suite folder to this test's own. If another folder was
  // remembered earlier, the test stops here.
  ASSERT_TRUE(IsSamePath(GetSuiteDir(L"Utils\\ModuleUpdate.exe"), updater));
  setSignedFileCheckForTesting(recordingCheck);

  // Missing file: nothing to check, nothing started.
  seen = CheckSeen{};
  // The result is true for a missing, a refused and an accepted updater alike, so the recorded
  // calls and starts are what tell the runs apart.
  EXPECT_TRUE(runGuardInstaller());
  EXPECT_EQ(seen.calls, 0);

  InstallRecorder(updater);
  seen = CheckSeen{};
  seen.answer = false;
  EXPECT_TRUE(runGuardInstaller());
  EXPECT_EQ(seen.calls, 1);
  EXPECT_TRUE(IsSamePath(seen.path, updater));
  EXPECT_EQ(seen.writeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION)) << "held against writes";

  const std::wstring head =
      L"/updateid=tavrinondrel /SECTIONID=tavrinondrel /NOTIFYWINDOW=0 /UPDATETYPE=PRODUCT";
  struct Case {
    bool silent;
    const wchar_t* channel;
    const wchar_t* tail;      // the argument string after head
    const wchar_t* lastWord;  // how the updater reads its last argument
  };
  // The last two rows test the quoting. A quote in the channel is written as \" so the rest stays
  // in the same word, and a trailing backslash is doubled, since a single one would escape the
  // closing quote. lastWord is the channel as it must arrive.
  const Case cases[] = {
      // No option: the channel comes from this executable's name, engine_steps_test.exe.
      {false, L"", L"  /execarg=\"/instex=test\"", L"/execarg=/instex=test"},
      {true, L"ab", L" /s /execarg=\"/instex=ab\"", L"/execarg=/instex=ab"},
      {true, L"x\" /evil=1", L" /s /execarg=\"/instex=x\\\" /evil=1\"", L"/execarg=/instex=x\" /evil=1"},
      {true, L"x\\", L" /s /execarg=\"/instex=x\\\\\"", L"/execarg=/instex=x\\"},
  };
  // The recorder appends to one file across all cases, so case n waits for n lines and its own is
  // the last.
  size_t started = 0;
  for (const Case& c : cases) {
    OptionMap& options = SetupApp::Instance().MutableOptions();
    options.clear();
    if (c.silent) options[L"silent"] = L"";
    if (*c.channel) options[L"from"] = c.channel;
    seen = CheckSeen{};
    seen.answer = true;
    EXPECT_TRUE(runGuardInstaller());
    EXPECT_EQ(seen.writeError, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    std::vector<std::wstring> starts = WaitForStarts(updater, ++started);
    // The unsigned run before started nothing: every recorded start is one of these cases.
    ASSERT_EQ(starts.size(), started) << Narrow(c.channel);
    const std::wstring& line = starts.back();
    const std::wstring expected = L"\"" + updater + L"\" " + head + c.tail;
    EXPECT_EQ(line, expected);
    std::vector<std::wstring> words = SplitCommandLine(line);
    // The program, four words of head and /execarg make 6; /s makes it 7.
    ASSERT_EQ(words.size(), c.silent ? 7u : 6u) << Narrow(line);
    EXPECT_EQ(words.back(), c.lastWord);
  }
  // Takes recordingCheck out again, since the setting would otherwise outlast this test.
  setSignedFileCheckForTesting(nullptr);
}

}  // namespace
