// The built setup, run silently under Wine against the real per-user state of the prefix: a fresh
// install, an update while the product runs, a newer installed version, and the pre-Vista
// uninstall name. Each case builds on the state the one before left, so they run as one sequence.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <build_settings.h>
#include <test_paths.h>

#include "tests/common/engine_recorder_win.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/run_program_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/utf8_text_win.h"
#include "tests/e2e/e2e_support_win.h"

using namespace test_support;
using e2e::kAppPathKey;
using e2e::kProductKey;
using e2e::kUninstallKey;
using e2e::readUtf16File;

namespace {

// Runs a copy of the setup silently and checks what it leaves behind: files, shortcuts, registry
// values, recorded program starts and its log. The fixture resolves the user's folders, wipes
// earlier product state, copies the setup into a temporary folder and writes the log settings
// beside it. The tests start that copy through runSetup and read the results back with
// collectFiles, readLink and logText. Steps inside one test build on each other, while the fixture
// cleans up before and after. The tests share one user's registry and folders, so they must not
// run in parallel.
const std::wstring kConfigKey = kProductKey + L"\\Config";
// A folder name of the test's own, so cleanProfile can remove the whole log tree.
const std::wstring kLogDirName = L"OndrelE2ELogs";
// The name is test data: "ab12" must come back as the channel when the command line gives none. It
// also names the section in xLogConfig.ini, the log file and the default log folder.
const std::wstring kSetupName = L"OndrelSetup_ab12.exe";

// A failed lookup is recorded with EXPECT because a fatal assertion cannot be used in a function
// that returns a value.
std::wstring shellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  EXPECT_EQ(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);
  return path;
}

// Relative path -> bytes of every file below root.
void collectFiles(const std::wstring& root, const std::wstring& rel,
                  std::map<std::wstring, std::string>& out) {
  WIN32_FIND_DATAW found;
  // The case for an empty rel keeps a leading backslash out of the keys, so two trees with
  // different roots can be compared by key.
  std::wstring dir = rel.empty() ? root : root + L"\\" + rel;
  HANDLE search = FindFirstFileW((dir + L"\\*").c_str(), &found);
  // A missing folder adds nothing and reports nothing; callers that need files must check for an
  // empty map.
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    std::wstring name = found.cFileName;
    // Following these two entries would make the recursion go round in the same folders.
    if (name == L"." || name == L"..") continue;
    std::wstring child = rel.empty() ? name : rel + L"\\" + name;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      // The root stays the same and only the relative part grows: b.txt in folder a gets the key
      // "a\b.txt".
      collectFiles(root, child, out);
    } else {
      out[child] = ReadFileBytes(root + L"\\" + child);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

// A text of the skin's language file ("ID = text" lines, UTF-8).
std::wstring languageText(const char* id) {
  std::ifstream in(std::string(ONDREL_SOURCE_DIR_UNIX) + "/resources/lang/zh-CN/gdstrings.ini",
                   std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    // The stream is binary, so a CRLF file leaves the \r at the end of the line; it would
    // otherwise end up in the link names built from the text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Splits at the first '=', so a text may hold further ones. Lines without '=' are skipped.
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = line.substr(0, eq);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    if (key != id) continue;
    std::string value = line.substr(eq + 1);
    while (!value.empty() && value.front() == ' ') value.erase(0, 1);
    return Widen(value);
  }
  // An unknown ID gives an empty text, which SetUp rejects for the product name.
  return std::wstring();
}

// Counts matches that do not overlap: "aa" is found once in "aaa". The part must not be empty, or
// the search position would never advance.
size_t countOf(const std::wstring& text, const std::wstring& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::wstring::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// The loaded flag tells a link that could not be read from one whose fields are really empty, such
// as the uninstall link with no arguments.
struct Link {
  bool loaded = false;
  std::wstring target, arguments, workingDir;
};

// Loads the .lnk file into a shell link object through its IPersistFile interface, then copies the
// fields out. COM must be initialized on the calling thread, which SetUpTestSuite does.
Link readLink(const std::wstring& path) {
  Link link;
  IShellLinkW* shell = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&shell)))) {
    return link;
  }
  IPersistFile* file = nullptr;
  if (SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    if (SUCCEEDED(file->Load(path.c_str(), STGM_READ))) {
      wchar_t buf[1024] = {};
      // SLGP_RAWPATH asks for the path as stored, with environment variables left unexpanded.
      shell->GetPath(buf, 1024, nullptr, SLGP_RAWPATH);
      link.target = buf;
      // Cleared between calls so that a getter that writes nothing yields an empty text, not the
      // previous field.
      buf[0] = 0;
      shell->GetArguments(buf, 1024);
      link.arguments = buf;
      buf[0] = 0;
      shell->GetWorkingDirectory(buf, 1024);
      link.workingDir = buf;
      link.loaded = true;
    }
    file->Release();
  }
  shell->Release();
  return link;
}

class SilentInstall : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CoInitialize(nullptr); }
  static void TearDownTestSuite() { CoUninitialize(); }

  // The folders and the product name must be known before cleanProfile runs, since it builds its
  // paths from them.
  void SetUp() override {
    appData_ = shellFolder(CSIDL_APPDATA);
    install_ = appData_ + L"\\Ondrel";
    programs_ = shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel";
    desktop_ = shellFolder(CSIDL_DESKTOP);
    productName_ = languageText("STRID_ONDREL_NAME");
    uninstallWord_ = languageText("STRID_ONDREL_UNINST_ONLY");
    // Stops before cleaning: with an empty name, the shortcut to delete and the links to check
    // would be just ".lnk".
    ASSERT_FALSE(productName_.empty());
    demo_ = std::wstring(ONDREL_SETUP_BIN_WIN) + L"\\..\\demo-product";
    wchar_t full[MAX_PATH];
    // Folds the ".." away, so failure messages show the plain folder.
    GetFullPathNameW(demo_.c_str(), MAX_PATH, full, nullptr);
    demo_ = full;
    cleanProfile();

    // The setup runs from a copy because its file name matters and its log settings have to lie
    // beside it.
    setup_ = work_ / kSetupName;
    ASSERT_TRUE(
        CopyFileW((std::wstring(ONDREL_SETUP_BIN_WIN) + L"\\OndrelSetup.exe").c_str(), setup_.c_str(), FALSE))
        << "the setup tree has no OndrelSetup.exe";
    std::wstring ini = L"[" + kSetupName + L"]\r\nlog=2\r\nLogDirName=" + kLogDirName + L"\r\n";
    // The temporary stream closes at the end of this statement, so the file is complete before a
    // setup can read it.
    std::ofstream(Narrow(work_ / L"xLogConfig.ini"), std::ios::binary) << Narrow(ini);
  }

  // Also runs after a failed assertion. Programs are ended and waited for first, because Windows
  // does not delete the file of a running program.
  void TearDown() override {
    for (HANDLE h : running_) {
      TerminateProcess(h, 0);
      WaitForSingleObject(h, 10000);
      CloseHandle(h);
    }
    // Does nothing when the test has already restored the version.
    restoreWineVersion();
    cleanProfile();
  }

  void cleanProfile() {
    e2e::deleteProductKeys();
    RemoveTree(install_);
    RemoveTree(programs_);
    RemoveTree(appData_ + L"\\" + kLogDirName);
    DeleteFileW((desktop_ + L"\\" + productName_ + L".lnk").c_str());
  }

  // Runs the copied setup and answers its exit code; the wall time goes to the test's output.
  DWORD runSetup(const std::wstring& args, const char* what) {
    return e2e::runToExitTimed(setup_, args, what);
  }

  // Runs add to the same log: the update test finds three reports in it after its last run. Checks
  // on a later run therefore also see the earlier lines.
  std::wstring logText() {
    return readUtf16File(appData_ + L"\\" + kLogDirName + L"\\Logs\\" + kSetupName + L".log");
  }

  // Changes the Windows version that Wine reports to programs. Call restoreWineVersion before
  // calling this again, or the saved value would be the test's own.
  void setWineVersion(const wchar_t* version) {
    RegValue old = ReadRegValue(HKEY_CURRENT_USER, L"Software\\Wine", L"Version");
    savedVersion_ = old;
    versionChanged_ = true;
    WriteRegText(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", version);
  }
  void restoreWineVersion() {
    if (!versionChanged_) return;
    versionChanged_ = false;
    // A value that was absent is deleted again, because an empty text would not be the same state.
    if (savedVersion_.present) {
      WriteRegText(HKEY_CURRENT_USER, L"Software\\Wine", L"Version", savedVersion_.text());
    } else {
      SHDeleteValueW(HKEY_CURRENT_USER, L"Software\\Wine", L"Version");
    }
  }

  // Compares one way only: the demo files must be installed with equal bytes, while extra files in
  // the install folder pass. A fatal failure leaves this helper but not the calling test.
  void expectInstalledFilesMatch() {
    std::map<std::wstring, std::string> expected, installed;
    collectFiles(demo_, L"", expected);
    collectFiles(install_, L"", installed);
    // Without this check an empty demo folder would pass, as the loop would compare nothing.
    ASSERT_FALSE(expected.empty()) << "no staged demo product at " << Narrow(demo_);
    for (const auto& [name, bytes] : expected) {
      auto it = installed.find(name);
      ASSERT_NE(it, installed.end()) << "missing " << Narrow(name);
      // Compared as a bool so that a failure prints the file's name and not the contents of both
      // files.
      EXPECT_TRUE(it->second == bytes) << "differs: " << Narrow(name);
    }
  }

  TempFolder work_{L"e2e"};
  std::wstring appData_, install_, programs_, desktop_, demo_, setup_, productName_, uninstallWord_;
  // Handles of programs a test started; TearDown ends and closes them.
  std::vector<HANDLE> running_;
  RegValue savedVersion_;
  bool versionChanged_ = false;
};

TEST_F(SilentInstall, LogFolderThatWouldLeaveTheApplicationDataFolderIsRefused) {
  // Where each LogDirName would put the log: four levels up from Roaming is the drive's root.
  const std::wstring tag = L"OndrelPlantedLog" + std::to_wstring(GetCurrentProcessId());
  const std::wstring drive = appData_.substr(0, 2);
  const std::wstring parent = appData_.substr(0, appData_.find_last_of(L'\\'));  // ...\AppData
  const struct {
    std::wstring dirName;
    std::wstring wouldBe;
  } cases[] = {
      {L"..\\..\\..\\..\\" + tag + L"a", drive + L"\\" + tag + L"a"},
      {L"sub\\. .\\..\\..\\..\\..\\" + tag + L"b", drive + L"\\" + tag + L"b"},
      {L"\\" + tag + L"c", drive + L"\\" + tag + L"c"},
      {drive + L"\\" + tag + L"d", drive + L"\\" + tag + L"d"},
      // Components that begin with ".." and go on: a canonicalizing join climbs on them too.
      {L".." + tag + L"e\\r", parent + tag + L"e"},
      {L".. " + tag + L"f\\y", parent + L" " + tag + L"f"},
      {L"..a\\..b\\..c\\.." + tag + L"g", drive + L"\\" + tag + L"g"},
  };
  const std::wstring defaultLog = appData_ + L"\\" + kSetupName + L"\\Logs\\" + kSetupName + L".log";
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.dirName));
    RemoveTree(appData_ + L"\\" + kSetupName);
    const std::wstring ini = L"[" + kSetupName + L"]\r\nlog=2\r\nLogDirName=" + c.dirName + L"\r\n";
    std::ofstream(Narrow(work_ / L"xLogConfig.ini"), std::ios::binary) << Narrow(ini);
    EXPECT_EQ(runSetup(L"--silent", "silent install, planted log folder"), 0u);
    EXPECT_FALSE(PathFileExistsW(c.wouldBe.c_str())) << Narrow(c.wouldBe);
    RemoveTree(c.wouldBe);
    // The default folder, named like the setup, holds the log instead.
    EXPECT_FALSE(readUtf16File(defaultLog).empty()) << Narrow(defaultLog);
  }
  RemoveTree(appData_ + L"\\" + kSetupName);
}

TEST_F(SilentInstall, FreshInstallThenUpdateThenNewerVersionKept) {
  // 1. A fresh install.
  ASSERT_EQ(runSetup(L"--silent", "fresh silent install of the demo payload"), 0u);
  expectInstalledFilesMatch();

  const std::wstring program = install_ + L"\\Ondrel.exe";
  const std::wstring tray = install_ + L"\\OndrelTray.exe";
  const std::wstring uninstaller = install_ + L"\\uninst.exe";
  struct LinkCase {
    std::wstring path, target, arguments;
  };
  const LinkCase links[] = {
      {programs_ + L"\\" + productName_ + L".lnk", program, L"--from=start"},
      {programs_ + L"\\" + uninstallWord_ + productName_ + L".lnk", uninstaller, L""},
      {desktop_ + L"\\" + productName_ + L".lnk", program, L"--from=lnk"},
  };
  for (const LinkCase& c : links) {
    Link link = readLink(c.path);
    ASSERT_TRUE(link.loaded) << Narrow(c.path);
    EXPECT_TRUE(PathFileExistsW(link.target.c_str()));
    // Windows paths ignore case, so a different spelling of the same path is accepted.
    EXPECT_EQ(_wcsicmp(link.target.c_str(), c.target.c_str()), 0) << Narrow(link.target);
    EXPECT_EQ(link.arguments, c.arguments) << Narrow(c.path);
    EXPECT_EQ(_wcsicmp(link.workingDir.c_str(), install_.c_str()), 0) << Narrow(link.workingDir);
  }

  SYSTEMTIME today;
  GetLocalTime(&today);
  wchar_t date[16];
  // Zero-padded: 7 March 2024 gives 20240307.
  wsprintfW(date, L"%04d%02d%02d", today.wYear, today.wMonth, today.wDay);
  std::map<std::wstring, std::string> files;
  collectFiles(install_, L"", files);
  uint64_t bytes = 0;
  for (const auto& f : files) bytes += f.second.size();
  const std::wstring version = ONDREL_WIDEN(ONDREL_VERSION_STRING);
  const struct {
    const wchar_t* name;
    std::wstring text;
  } texts[] = {
      {L"DisplayIcon", tray},
      {L"DisplayName", L"Ondrel"},
      {L"DisplayVersion", version},
      {L"InstallDate", date},
      {L"InstallLocation", install_},
      {L"Publisher", ONDREL_WIDEN(ONDREL_PUBLISHER_URL)},
      {L"UninstallString", L"\"" + uninstaller + L"\""},
  };
  for (const auto& e : texts) {
    RegValue v = ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, e.name);
    EXPECT_EQ(v.type, static_cast<DWORD>(REG_SZ)) << Narrow(e.name);
    EXPECT_EQ(v.text(), e.text) << Narrow(e.name);
    // The stored size must cover the text and exactly one terminator in two-byte units: "Ondrel"
    // takes (6 + 1) * 2 = 14 bytes.
    EXPECT_EQ(v.data.size(), (e.text.size() + 1) * 2) << Narrow(e.name);
  }
  RegValue size = ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"EstimatedSize");
  EXPECT_EQ(size.type, static_cast<DWORD>(REG_DWORD));
  // Whole kilobytes, rounded down: 5000 bytes give 4.
  EXPECT_EQ(size.dword(), static_cast<DWORD>(bytes >> 10));

  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kAppPathKey, nullptr).text(), tray);
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kAppPathKey, L"Path").text(), install_);
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"channel").text(), L"ab12");
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"newChannel").text(), L"ab12");
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"instType").dword(), 1u);
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"combo").text(), L"worvel");
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kProductKey, nullptr).text(), program);

  // Recorded starts add up over the test: 1 here, 2 after the update, 3 after the Windows XP run,
  // and still 3 after the skipped run.
  std::vector<std::wstring> starts = WaitForStarts(tray, 1);
  ASSERT_EQ(starts.size(), 1u);
  std::vector<std::wstring> words = SplitCommandLine(starts[0]);
  // The first word is the program's own path, so the comparison starts at the second.
  EXPECT_EQ(std::vector<std::wstring>(words.begin() + 1, words.end()),
            (std::vector<std::wstring>{L"/from=setup", L"/silent"}));
  // The exact argument string, after the program's own (quoted) path.
  const std::wstring tail = L"\" /from=setup /silent";
  // Guards the subtraction below, which would wrap around for a shorter command line.
  ASSERT_GE(starts[0].size(), tail.size());
  EXPECT_EQ(starts[0].substr(starts[0].size() - tail.size()), tail);

  std::wstring log = logText();
  for (const std::wstring& line : {std::wstring(L"[Ondrel - SetupHelper] runSetup silent"),
                                   std::wstring(L"[Ondrel - SetupHelper] InstallerThread start"),
                                   L"[Ondrel - SetupHelper] runApp [" + tray + L"] [/from=setup /silent]"}) {
    EXPECT_NE(log.find(line), std::wstring::npos) << Narrow(line) << "\nlog:\n" << Narrow(log);
  }
  // The one report of a fresh install reached the statistics sender, which logs what it sends.
  EXPECT_EQ(countOf(log, L"&status="), 1u);
  EXPECT_NE(log.find(L"&status=3&error=0"), std::wstring::npos);

  // 2. An update while the installed program runs, and a second copy of it runs elsewhere. A data
  // file held open without write sharing makes the install move it aside.
  TempFolder elsewhere(L"elsewhere");
  // Same file name, different folder: this shows that the setup picks the program to stop by its
  // path and not by its name.
  const std::wstring outside = elsewhere / L"Ondrel.exe";
  ASSERT_TRUE(CopyFileW(program.c_str(), outside.c_str(), FALSE));
  HANDLE inside = StartProgram(program, L"--stay=60000");
  HANDLE other = StartProgram(outside, L"--stay=60000");
  ASSERT_TRUE(inside && other);
  // Handed to TearDown before the next assertion, so a failure from here on leaves neither program
  // running.
  running_.push_back(inside);
  running_.push_back(other);
  // Both programs must be up before the setup looks for them, or the checks on stopping would
  // prove nothing.
  ASSERT_EQ(WaitForStarts(program, 1).size(), 1u);
  ASSERT_EQ(WaitForStarts(outside, 1).size(), 1u);
  const std::wstring held = install_ + L"\\readme.txt";
  // Without write sharing the setup cannot overwrite the file, but FILE_SHARE_DELETE still lets it
  // rename it.
  HANDLE holder = CreateFileW(held.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(holder, INVALID_HANDLE_VALUE);

  ASSERT_EQ(runSetup(L"--silent --from=zz", "silent update"), 0u);
  // Held until the setup has ended, and closed before the .bak file is deleted, since an open
  // handle would delay the removal.
  CloseHandle(holder);

  // A zero timeout only polls: the program must already have ended when the setup returned.
  EXPECT_EQ(WaitForSingleObject(inside, 0), WAIT_OBJECT_0) << "the installed program was not stopped";
  EXPECT_EQ(WaitForSingleObject(other, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "a program outside was stopped";
  EXPECT_TRUE(FileExists(held + L".bak"));
  RegValue pending = ReadRegValue(HKEY_LOCAL_MACHINE, L"System\\CurrentControlSet\\Control\\Session Manager",
                                  L"PendingFileRenameOperations");
  // The value is a list of zero-terminated strings, so the text is built from the byte count;
  // reading up to the first zero would miss later entries.
  std::wstring pendingText(reinterpret_cast<const wchar_t*>(pending.data.data()), pending.data.size() / 2);
  EXPECT_NE(pendingText.find(L"readme.txt.bak"), std::wstring::npos);
  DeleteFileW((held + L".bak").c_str());
  expectInstalledFilesMatch();

  starts = WaitForStarts(tray, 2);
  ASSERT_EQ(starts.size(), 2u);
  words = SplitCommandLine(starts[1]);
  EXPECT_EQ(std::vector<std::wstring>(words.begin() + 1, words.end()),
            (std::vector<std::wstring>{L"/from=setup", L"/silent", L"/update"}));
  // The first channel stays as the fresh install stored it; only newChannel follows --from.
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"channel").text(), L"ab12");
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"newChannel").text(), L"zz");
  EXPECT_NE(logText().find(L"&status=6&error=0"), std::wstring::npos);

  // 3. Windows XP: the uninstall name carries the version.
  setWineVersion(L"winxp");
  ASSERT_EQ(runSetup(L"--silent", "silent update on Windows XP"), 0u);
  restoreWineVersion();
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"DisplayName").text(), L"Ondrel " + version);
  ASSERT_EQ(WaitForStarts(tray, 3).size(), 3u);

  // 4. A newer version installed: nothing is written or started.
  WriteRegText(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion", L"99.0.0.0");
  // This value and settings.ini are removed first, so that the skipped run would give itself away
  // by writing either again.
  SHDeleteValueW(HKEY_CURRENT_USER, kConfigKey.c_str(), L"newChannel");
  DeleteFileW((install_ + L"\\settings.ini").c_str());
  ASSERT_EQ(runSetup(L"--silent --from=yy", "silent run with a newer version installed"), 0u);
  EXPECT_FALSE(FileExists(install_ + L"\\settings.ini"));
  EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kConfigKey, L"newChannel").present);
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion").text(), L"99.0.0.0");
  EXPECT_EQ(RecordedStarts(tray).size(), 3u);
  std::wstring log4 = logText();
  EXPECT_NE(log4.find(L"runSetup isLowerSetup"), std::wstring::npos);
  // Three installs, three reports: the skipped run reported nothing.
  EXPECT_EQ(countOf(log4, L"&status="), 3u);
}

}  // namespace

namespace {

// The security suite in the edition that takes over product installs: the silent setup hands the
// install to the suite's module updater and installs nothing itself. The stand-in updater carries
// no maker signature, so it must not be started either.
TEST_F(SilentInstall, SuiteTakingOverInstallsGetsTheInstallAndAnUnsignedUpdaterIsNotStarted) {
  const std::wstring suiteKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavringuard.exe";
  TempFolder suite(L"suite-e2e");
  WriteFilledFile(suite / L"tavrinholemend.exe", 10);
  const std::wstring updater = suite / L"Utils\\ModuleUpdate.exe";
  InstallRecorder(updater);
  RegValue before = ReadRegValue(HKEY_LOCAL_MACHINE, suiteKey, L"Path");
  // Must come before the write below: the whole key is deleted after the run, which would destroy
  // an entry that was there before.
  ASSERT_FALSE(before.present) << "the prefix already has a suite entry";
  WriteRegText(HKEY_LOCAL_MACHINE, suiteKey, L"Path", suite.path());

  DWORD code = runSetup(L"--silent", "silent run handed to the suite");
  // Deleted before the checks, as the fixture's cleanup does not cover this key and a later test
  // would take the suite route.
  SHDeleteKeyW(HKEY_LOCAL_MACHINE, suiteKey.c_str());

  EXPECT_EQ(code, 0u);
  // Shows that the suite route was taken; the checks for absent files and values below would also
  // pass for a setup that did nothing.
  EXPECT_NE(logText().find(L"[Ondrel - SetupHelper] runSetup runGuardInstaller"), std::wstring::npos);
  EXPECT_FALSE(FileExists(install_ + L"\\Ondrel.exe"));
  EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion").present);
  EXPECT_TRUE(RecordedStarts(updater).empty());
}

}  // namespace
