// The built setup's extract-only mode, end to end under Wine: copies of OndrelSetup.exe carrying
// the demo payload or a test container, run with --unzip, their files, exit codes and log lines.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_paths.h"
#include "tests/e2e/unzip_support_win.h"

using namespace unziptest;

namespace {

// The macros name the build folder, and the demo product is reached through "..", so the build has
// to keep the demo-product folder beside the setup's folder.
const std::wstring kSetup = std::wstring(ONDREL_SETUP_BIN_WIN) + L"\\OndrelSetup.exe";
const std::wstring kDemoProduct = std::wstring(ONDREL_SETUP_BIN_WIN) + L"\\..\\demo-product";
const std::wstring kFixtures = Widen(PAYLOAD_FIXTURES);

// The OrFail reader reports a fixture it cannot read as a test failure, so a missing file is not
// mistaken for an empty payload.
Bytes Fixture(const char* name) { return ReadFileBytesOrFail(kFixtures + L"\\" + Widen(name)); }

// Compares whole lines, never parts of them. The log can hold both "... error[32]" and "...
// error[32], try rename", and the longer line must not satisfy a check for the shorter one.
bool Contains(const std::vector<std::wstring>& lines, const std::wstring& line) {
  for (const std::wstring& l : lines) {
    if (l == line) return true;
  }
  return false;
}

// Puts the whole log into a failure message, one indented line per entry, so a mismatch shows what
// the setup did write.
std::string Joined(const std::vector<std::wstring>& lines) {
  std::string out;
  for (const std::wstring& l : lines) out += "  " + Narrow(l) + "\n";
  return out;
}

// Each test builds its own setup copies in temp folders, runs them and compares the exit code, the
// written tree and the log. In this mode the setup ends with 1 on success and 0 on failure, the
// reverse of the usual convention.
class UnzipE2E : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(PathExists(kSetup)) << "build the setup tree first: " << Narrow(kSetup);
    // The process id keeps two test programs running at the same time out of each other's logs.
    // Tests within one process reuse the name, which is why TearDown removes the folder.
    logDir_ = L"OndrelUnzipTest" + std::to_wstring(GetCurrentProcessId());
  }
  void TearDown() override { RemoveTree(LogFolder(logDir_)); }

  // A setup named OndrelSetup.exe in its own folder, with the given payload (NULL: the built one)
  // and its log switched on.
  std::wstring MakeSetup(const TempFolder& dir, const Bytes* payload, bool replace = true) {
    // The file name is fixed because two things hang on it: the log is configured and looked up
    // under it, and the default target folder is derived from it.
    const std::wstring exe = dir / L"OndrelSetup.exe";
    // There are three cases. A payload with replace gives a setup carrying that container; null
    // with replace gives one that finds no container to open, as MissingPayloadFails expects;
    // replace false copies the built setup unchanged and does not look at payload.
    if (replace) {
      CopySetupWithPayload(kSetup, exe, payload);
    } else {
      // An EXPECT, because the ASSERT macros return without a value and cannot be used in a
      // function that returns a string.
      EXPECT_TRUE(CopyFileW(kSetup.c_str(), exe.c_str(), FALSE));
    }
    EnableLog(dir.path(), L"OndrelSetup.exe", logDir_);
    return exe;
  }
  // The log is found by folder name and program name alone, so setups in different temp folders of
  // one test share it.
  std::vector<std::wstring> Log() { return LogLines(logDir_, L"OndrelSetup.exe"); }

  std::wstring logDir_;
};

}  // namespace

TEST_F(UnzipE2E, DefaultFolderIsTheSetupPathWithoutExtension) {
  TempFolder dir(L"unzip-default");
  const std::wstring exe = MakeSetup(dir, nullptr, false);
  EXPECT_EQ(RunToExit(exe, L"--unzip"), 1u);
  ExpectSameTree(kDemoProduct, dir / L"OndrelSetup");
}

TEST_F(UnzipE2E, EveryEntryIsWrittenByteIdentical) {
  const Bytes good = Fixture("good.bin");
  TempFolder dir(L"unzip-dir");
  const std::wstring exe = MakeSetup(dir, &good);
  // A target below folders that do not exist yet, with a blank and Chinese characters in its name.
  const std::wstring target = dir / L"new folder\\\x76EE\x6807\\out";
  // The quotes go round the whole argument, not just the path, because the target contains a blank
  // and would otherwise be split into two arguments.
  EXPECT_EQ(RunToExit(exe, L"\"--unzip=" + target + L"\""), 1u);
  ExpectSameTree(kFixtures + L"\\src", target);
  // A given target replaces the default folder; it is not filled in addition to it.
  EXPECT_FALSE(PathExists(dir / L"OndrelSetup"));
  // A successful run logs neither word. The log is read before the second run, so this covers the
  // first one only.
  for (const std::wstring& line : Log()) {
    EXPECT_EQ(line.find(L"error"), std::wstring::npos) << Narrow(line);
    EXPECT_EQ(line.find(L"false"), std::wstring::npos) << Narrow(line);
  }

  // Running again over the written files replaces them.
  EXPECT_EQ(RunToExit(exe, L"\"--unzip=" + target + L"\""), 1u);
  ExpectSameTree(kFixtures + L"\\src", target);
}

// Failures come in two stages. A container refused on opening writes nothing and logs only the
// runUnzip line; one that opens but has a bad entry logs the helper's line too and keeps the
// entries written before it.
TEST_F(UnzipE2E, DamagedContainersFailWithTheirLogLines) {
  const std::wstring kUnzipTag = L"[Ondrel - runUnzip] ";
  const std::wstring kHelperTag = L"[Ondrel - SetupHelper] ";
  struct Case {
    const char* file;
    const wchar_t* engineLine;  // the extraction's own line, or none for a container that does not parse
    const wchar_t* unzipLine;
    int filesWritten;  // entries written before the failure
  };
  // The last column follows from the entry order. With entry_crc.bin the third entry,
  // Utils\helper.dll, fails, so Ondrel.exe and readme.txt remain and the count is 2. With
  // stored_flip.bin the second fails, leaving 1, and with lzma_flip.bin the first, leaving 0.
  const Case cases[] = {
      {"header_crc.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"trailing_byte.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"missing_byte.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"count_129.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"record_nul.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_parent.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_rooted.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_drive.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_device.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_trailing.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_case_twin.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      {"name_not_utf8.bin", nullptr, L"runUnzip openEmbeddedFilesArchive false", 0},
      // Entry order: Ondrel.exe, readme.txt, Utils\helper.dll, ...
      {"entry_crc.bin", L"extractFiles unzip error", L"runUnzip extractInstallerFiles false", 2},
      {"bad_method.bin", L"extractFiles unzip error", L"runUnzip extractInstallerFiles false", 2},
      {"stored_flip.bin", L"extractFiles unzip error", L"runUnzip extractInstallerFiles false", 1},
      {"lzma_flip.bin", L"extractFiles unzip error", L"runUnzip extractInstallerFiles false", 0},
      {"no_end_marker.bin", L"extractFiles unzip error", L"runUnzip extractInstallerFiles false", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const Bytes payload = Fixture(c.file);
    TempFolder dir(L"unzip-damaged");
    const std::wstring exe = MakeSetup(dir, &payload);
    const std::wstring target = dir / L"out";
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
    const std::vector<std::wstring> log = Log();
    if (c.engineLine) EXPECT_TRUE(Contains(log, kHelperTag + c.engineLine)) << Joined(log);
    EXPECT_TRUE(Contains(log, kUnzipTag + c.unzipLine)) << Joined(log);
    // The count is exact, so a partly written file left behind by the failing entry would show up
    // here as one too many.
    EXPECT_EQ(Tree(target).size(), static_cast<size_t>(c.filesWritten));
    // Nothing lands outside the target either.
    EXPECT_FALSE(PathExists(dir / L"escaped.txt"));
  }
}

TEST_F(UnzipE2E, MissingPayloadFails) {
  TempFolder dir(L"unzip-missing");
  const std::wstring exe = MakeSetup(dir, nullptr);
  EXPECT_EQ(RunToExit(exe, L"--unzip"), 0u);
  EXPECT_TRUE(Contains(Log(), L"[Ondrel - runUnzip] runUnzip openEmbeddedFilesArchive false"))
      << Joined(Log());
  // The default folder is absent because the payload is opened before any folder is created.
  EXPECT_FALSE(PathExists(dir / L"OndrelSetup"));
}

TEST_F(UnzipE2E, TooLongTargetFailsWithoutWritingAnything) {
  TempFolder dir(L"unzip-long");
  const std::wstring exe = MakeSetup(dir, nullptr, false);
  // Grows the path by 11 characters a turn until it has at least 260, one more than MAX_PATH
  // allows besides the terminating null. From a 40-character folder, 19 turns give 249 and the
  // 20th gives 260, which ends the loop.
  std::wstring target = dir.path();
  while (target.size() <= 259) target += L"\\abcdefghij";
  EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
  EXPECT_TRUE(Tree(dir.path()).size() == 2) << "only the setup and its log configuration";
  // This would be the first folder made on the way to the target, so its absence shows that the
  // length is refused before any level is created.
  EXPECT_FALSE(PathExists(dir / L"abcdefghij"));
}

TEST_F(UnzipE2E, InvalidNamesSendStatusNineAndWriteNothing) {
  FakeSetupWindow window;
  for (const char* file :
       {"name_device.bin", "name_trailing.bin", "name_case_twin.bin", "name_not_utf8.bin",
        // Names Windows would fold into another entry's name (config\\settings.ini would be written
        // twice), refuses to create, or that a file and a folder share; COM0 and LPT0.
        "name_empty_component.bin", "name_trailing_separator.bin", "name_refused_char.bin",
        "name_control_char.bin", "name_long_component.bin", "name_file_then_folder.bin",
        "name_folder_then_file.bin", "name_com0.bin", "name_lpt0.bin"}) {
    SCOPED_TRACE(file);
    const Bytes payload = Fixture(file);
    TempFolder dir(L"unzip-names");
    const std::wstring exe = MakeSetup(dir, &payload);
    window.Clear();
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + (dir / L"out"), window.Draining()), 0u);
    EXPECT_EQ(window.statuses, (std::vector<int>{INST_STATUS_ERROR_EMBEDDED_FILE}));
    EXPECT_TRUE(window.progress.empty());
    EXPECT_FALSE(PathExists(dir / L"out"));
    EXPECT_FALSE(PathExists(dir / L"escaped.txt"));
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(Contains(log, L"[Ondrel - runUnzip] runUnzip openEmbeddedFilesArchive false")) << Joined(log);
  }
}

TEST_F(UnzipE2E, TargetThatUtf8CannotCarryFailsWithoutWritingAnything) {
  TempFolder dir(L"unzip-surrogate");
  const std::wstring exe = MakeSetup(dir, nullptr, false);
  // An unpaired surrogate: converted through UTF-8 it would silently become U+FFFD.
  const std::wstring target = dir / L"out\xD800x";
  EXPECT_EQ(RunToExit(exe, L"\"--unzip=" + target + L"\""), 0u);
  const std::vector<std::wstring> log = Log();
  // The log itself stays valid UTF-16: the unpaired unit is written as its escape.
  const std::wstring written = dir / L"out\\uD800x";
  EXPECT_TRUE(
      Contains(log, L"[Ondrel - runUnzip] runUnzip target folder is not valid UTF-16[" + written + L"]"))
      << Joined(log);
  for (const std::wstring& line : log) {
    for (wchar_t c : line) EXPECT_FALSE(c >= 0xD800 && c <= 0xDFFF) << Joined(log);
  }
  EXPECT_EQ(Tree(dir.path()).size(), 2u) << "only the setup and its log configuration";
}

// On Windows "C:" without a backslash means the current folder of that drive, not its root. The
// run gets a working folder on the same drive, and the files have to arrive there.
TEST_F(UnzipE2E, BareDriveTargetIsTheDrivesCurrentFolder) {
  const Bytes good = Fixture("good.bin");
  TempFolder dir(L"unzip-drive");
  const std::wstring exe = MakeSetup(dir, &good);
  const std::wstring cwd = dir / L"current";
  ASSERT_TRUE(CreateDirectoryW(cwd.c_str(), nullptr));
  const std::wstring drive = dir.path().substr(0, 2);
  // The test needs a temp path that starts with a drive letter; on a network path the first two
  // characters would be no drive.
  ASSERT_EQ(drive[1], L':');
  // What would land in the drive's root if "C:" were read as "C:\": noted so the test cleans up.
  std::vector<std::wstring> rootNames;
  for (const auto& entry : Tree(kFixtures + L"\\src")) {
    // The first path component: "Utils\helper.dll" gives "Utils", and a name without a backslash
    // is kept whole, since npos makes substr take everything.
    const std::wstring top = entry.first.substr(0, entry.first.find(L'\\'));
    const std::wstring inRoot = drive + L"\\" + top;
    // Names already present in the root are left out, so the cleanup below cannot delete something
    // the test did not put there. The search keeps a folder with several entries from being listed
    // twice.
    if (!PathExists(inRoot) && std::find(rootNames.begin(), rootNames.end(), inRoot) == rootNames.end())
      rootNames.push_back(inRoot);
  }

  RunOptions inCurrent;
  inCurrent.cwd = cwd.c_str();
  EXPECT_EQ(RunToExit(exe, L"--unzip=" + drive, inCurrent), 1u);
  ExpectSameTree(kFixtures + L"\\src", cwd);
  // EXPECT does not end the test, so a file that did land in the root is reported and still
  // removed.
  for (const std::wstring& name : rootNames) {
    EXPECT_FALSE(PathExists(name)) << Narrow(name);
    if (GetFileAttributesW(name.c_str()) & FILE_ATTRIBUTE_DIRECTORY) {
      RemoveTree(name);
    } else {
      DeleteFileW(name.c_str());
    }
  }
}

TEST_F(UnzipE2E, ProgramInUseIsMovedAsideAndRewritten) {
  TempFolder dir(L"unzip-inuse");
  const std::wstring exe = MakeSetup(dir, nullptr, false);
  const std::wstring target = dir / L"out";
  ASSERT_EQ(RunToExit(exe, L"--unzip=" + target), 1u);

  // The old program: a copy of another demo program with a different name inside, kept running.
  const std::wstring program = target + L"\\Ondrel.exe";
  // Read before the copy below overwrites the program, as this is the content the second
  // extraction has to restore.
  const Bytes fresh = ReadFileBytesOrFail(program);
  ASSERT_TRUE(CopyFileW((target + L"\\uninst.exe").c_str(), program.c_str(), FALSE));
  const Bytes old = ReadFileBytesOrFail(program);
  // If both programs had the same bytes, the checks at the end could not tell the rewritten file
  // from the one moved aside.
  ASSERT_FALSE(old == fresh);
  HANDLE running = test_support::StartProgram(program, L"--stay=60000");
  ASSERT_NE(running, nullptr);
  // Held the way a running image is: readable and renamable, not writable.
  HANDLE held = CreateFileW(program.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  // The handle shares reading and deleting but not writing. Opening the file for writing therefore
  // fails with error 32, a sharing violation, while renaming it still works, and that is the path
  // under test.
  ASSERT_NE(held, INVALID_HANDLE_VALUE);

  EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 1u);
  TerminateProcess(running, 0);
  // TerminateProcess returns before the process has ended, and until then its image stays in use,
  // which would get in the way of removing the temp folder.
  WaitForSingleObject(running, 10000);
  CloseHandle(running);
  CloseHandle(held);

  EXPECT_TRUE(ReadFileBytesOrFail(program) == fresh);
  EXPECT_TRUE(ReadFileBytesOrFail(program + L".bak") == old);
  const std::vector<std::wstring> log = Log();
  const std::wstring path = target + L"\\Ondrel.exe";
  EXPECT_TRUE(Contains(log, L"[Ondrel - SetupHelper] extractFiles write file[" + path + L"] error[32]"))
      << Joined(log);
  EXPECT_TRUE(
      Contains(log, L"[Ondrel - SetupHelper] extractFiles write file[" + path + L"] error[32], try rename"))
      << Joined(log);

  // The moved-aside file is deleted at the next restart.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                          KEY_QUERY_VALUE, &key),
            ERROR_SUCCESS);
  DWORD size = 0;
  std::wstring pending;
  // The first call has no buffer and only asks for the size in bytes. If the value does not exist,
  // pending stays empty and the check below fails.
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size) ==
      ERROR_SUCCESS) {
    // The size is in bytes and a wide character takes two, hence the division; one extra character
    // leaves room for a terminator. The value is a list of strings with nulls between them, which
    // find passes over because it goes by the string's length.
    pending.resize(size / 2 + 1);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, nullptr,
                     reinterpret_cast<BYTE*>(&pending[0]), &size);
  }
  RegCloseKey(key);
  // Only the end of the path is searched for, since Windows stores these entries with a prefix of
  // its own before the drive.
  EXPECT_NE(pending.find(L"Ondrel.exe.bak"), std::wstring::npos);
}

// Covers four outcomes as a listening window sees them: success, a bad entry, a container that is
// refused and no container at all. Each failure has its own status, and --silent suppresses the
// messages of a successful run.
TEST_F(UnzipE2E, AnotherSetupsWindowSeesTheProgressUnlessSilent) {
  const Bytes good = Fixture("good.bin");
  const Bytes damaged = Fixture("entry_crc.bin");
  const Bytes invalid = Fixture("header_crc.bin");
  TempFolder dir(L"unzip-window");
  const std::wstring exe = MakeSetup(dir, &good);
  TempFolder damagedDir(L"unzip-window-damaged");
  const std::wstring damagedExe = MakeSetup(damagedDir, &damaged);
  TempFolder invalidDir(L"unzip-window-invalid");
  const std::wstring invalidExe = MakeSetup(invalidDir, &invalid);
  TempFolder missingDir(L"unzip-window-missing");
  const std::wstring missingExe = MakeSetup(missingDir, nullptr);
  FakeSetupWindow window;

  const size_t entries = Tree(kFixtures + L"\\src").size();
  ASSERT_EQ(RunToExit(exe, L"--unzip=" + (dir / L"a"), window.Draining()), 1u);
  // One step for the folder, one per entry; no status 0 and no first step in this mode.
  std::vector<int> want;
  // With 3 entries the expected steps would be 1, 2, 3, 4: the folder first, then one for each
  // entry.
  for (int i = 1; i <= static_cast<int>(entries) + 1; ++i) want.push_back(i);
  EXPECT_EQ(window.progress, want);
  EXPECT_TRUE(window.statuses.empty());

  window.Clear();
  ASSERT_EQ(RunToExit(exe, L"--unzip=" + (dir / L"b") + L" --silent", window.Draining()), 1u);
  EXPECT_TRUE(window.progress.empty());
  EXPECT_TRUE(window.statuses.empty());

  window.Clear();
  ASSERT_EQ(RunToExit(damagedExe, L"--unzip=" + (dir / L"c"), window.Draining()), 0u);
  EXPECT_EQ(window.progress, (std::vector<int>{1, 2, 3}));  // the folder, then the two good entries
  EXPECT_EQ(window.statuses, (std::vector<int>{INST_STATUS_ERROR_UNZIP}));

  window.Clear();
  ASSERT_EQ(RunToExit(invalidExe, L"--unzip=" + (dir / L"d"), window.Draining()), 0u);
  // The container is refused before the folder step, so not even step 1 is sent.
  EXPECT_TRUE(window.progress.empty());
  EXPECT_EQ(window.statuses, (std::vector<int>{INST_STATUS_ERROR_EMBEDDED_FILE}));

  window.Clear();
  ASSERT_EQ(RunToExit(missingExe, L"--unzip=" + (dir / L"e"), window.Draining()), 0u);
  EXPECT_TRUE(window.progress.empty());
  EXPECT_EQ(window.statuses, (std::vector<int>{INST_STATUS_ERROR_NO_EMBEDDED_FILE}));
}

// Each block puts a different obstacle in the way of the same setup, and each expects exit code 0,
// the line naming the obstacle and the closing runUnzip line.
TEST_F(UnzipE2E, FolderAndWriteFailuresStopWithTheirLogLines) {
  const std::wstring kHelper = L"[Ondrel - SetupHelper] ";
  const std::wstring kUnzipFailed = L"[Ondrel - runUnzip] runUnzip extractInstallerFiles false";
  TempFolder dir(L"unzip-failures");
  const std::wstring exe = MakeSetup(dir, nullptr, false);

  {
    SCOPED_TRACE("the target folder lies below a file");
    const std::wstring blocker = dir / L"blocker.txt";
    ASSERT_TRUE(WriteFileBytes(blocker, "x"));
    const std::wstring target = blocker + L"\\out";
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(Contains(log, kHelper + L"extractInstallerFiles create dir[" + target + L"] error"))
        << Joined(log);
    EXPECT_TRUE(Contains(log, kHelper + L"extractInstallerFiles create dir error")) << Joined(log);
    EXPECT_TRUE(Contains(log, kUnzipFailed)) << Joined(log);
    // The blocks share one log, so it is set up again before the next one runs and reads it.
    EnableLog(dir.path(), L"OndrelSetup.exe", logDir_);
  }
  {
    SCOPED_TRACE("an entry's folder cannot be created");
    const std::wstring target = dir / L"taken";
    // The target is created beforehand so that the blocking file can be put inside it.
    CreateDirectoryW(target.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(target + L"\\themes", "x"));  // entry themes\default\... needs it as a folder
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(Contains(log, kHelper + L"extractFiles create dir[" + target + L"\\themes\\default] error"))
        << Joined(log);
    EXPECT_TRUE(Contains(log, kUnzipFailed)) << Joined(log);
    // A failure does not roll anything back: files already extracted stay in the target.
    EXPECT_TRUE(PathExists(target + L"\\Ondrel.exe"));     // entries before the failure stay
    EXPECT_FALSE(PathExists(target + L"\\\x6587\x6863"));  // entries after it are not written
    EnableLog(dir.path(), L"OndrelSetup.exe", logDir_);
  }
  {
    // A file of the folder's name is no folder: the folder cannot be created.
    SCOPED_TRACE("a file where an entry's folder should be");
    const std::wstring target = dir / L"file-for-folder";
    CreateDirectoryW(target.c_str(), nullptr);
    ASSERT_TRUE(WriteFileBytes(target + L"\\Utils", "x"));
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(Contains(log, kHelper + L"extractFiles create dir[" + target + L"\\Utils] error"))
        << Joined(log);
    // The setup gives up at the folder and does not go on to try writing the entry itself.
    for (const std::wstring& line : log)
      EXPECT_EQ(line.find(L"write file"), std::wstring::npos) << Narrow(line);
    EXPECT_TRUE(Contains(log, kUnzipFailed)) << Joined(log);
    EXPECT_FALSE(PathExists(target + L"\\config"));
    EnableLog(dir.path(), L"OndrelSetup.exe", logDir_);
  }
  {
    SCOPED_TRACE("the target folder is a file");
    const std::wstring target = dir / L"target-is-file";
    ASSERT_TRUE(WriteFileBytes(target, "x"));
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
    const std::vector<std::wstring> log = Log();
    EXPECT_TRUE(Contains(log, kHelper + L"extractInstallerFiles create dir[" + target + L"] error"))
        << Joined(log);
    EXPECT_TRUE(Contains(log, kHelper + L"extractInstallerFiles create dir error")) << Joined(log);
    EXPECT_TRUE(Contains(log, kUnzipFailed)) << Joined(log);
    // The file standing in the folder's place is neither replaced nor emptied.
    EXPECT_TRUE(ReadFileBytesOrFail(target) == Bytes({'x'}));
    EnableLog(dir.path(), L"OndrelSetup.exe", logDir_);
  }
  {
    SCOPED_TRACE("a file in use that cannot be moved aside either");
    const std::wstring target = dir / L"locked";
    CreateDirectoryW(target.c_str(), nullptr);
    const std::wstring file = target + L"\\Ondrel.exe";
    ASSERT_TRUE(WriteFileBytes(file, "old"));
    // Unlike the handle in ProgramInUseIsMovedAsideAndRewritten, this one does not share deletion,
    // so the rename is refused as well as the write.
    HANDLE held =
        CreateFileW(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    EXPECT_EQ(RunToExit(exe, L"--unzip=" + target), 0u);
    CloseHandle(held);
    const std::vector<std::wstring> log = Log();
    const std::wstring write = kHelper + L"extractFiles write file[" + file + L"] error[32]";
    // The same line is expected twice. Whole lines are compared, so the one ending in "try rename"
    // does not count towards the two.
    EXPECT_EQ(std::count(log.begin(), log.end(), write), 2) << Joined(log);
    EXPECT_TRUE(Contains(log, write + L", try rename")) << Joined(log);
    EXPECT_TRUE(Contains(log, kUnzipFailed)) << Joined(log);
    // The old content survives under its own name, with no .bak beside it, so a failed replacement
    // leaves the user's file as it was.
    EXPECT_TRUE(ReadFileBytesOrFail(file) == Bytes({'o', 'l', 'd'}));
    EXPECT_FALSE(PathExists(file + L".bak"));
  }
}
