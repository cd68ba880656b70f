// The base-library loader's decision table and the trust answers, one scenario per process: each
// row copies a probe program, a stand-in base library and the file to judge into a fresh folder,
// runs the probe there and reads what the stand-ins recorded.
#include <gtest/gtest.h>

#include <windows.h>

#include <fstream>
#include <sstream>
#include <string>

#include <test_paths.h>

#include "tests/common/run_program_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "trust/trust_answers_win.h"

namespace {

using test_support::ReadFileBytes;
using test_support::RunToExit;
using test_support::TempFolder;
using test_support::WriteFileBytes;

// Most of the work happens in child processes. A kScenarios row becomes a folder of copied files,
// RunToExit starts the probe there, and its exit code and the text left in the log files are
// compared with the row. All copies and the .attrs file must be in place before the probe starts,
// and the logs are read after it ends. The last two tests call IsFullyQualifiedPath, IsSignedFile
// and HeldFile directly in the test process, where the current folder and open file handles are
// shared state that they must put back.
std::wstring Standin(const std::wstring& name) { return std::wstring(TRUST_STANDINS_WIN) + L"\\" + name; }

bool Copy(const std::wstring& from, const std::wstring& to) {
  return CopyFileW(from.c_str(), to.c_str(), FALSE) != 0;
}

// One row of the table. The expected exit codes are 0 and 1; the probe uses 2, 3 and 4 for a bad
// command line, a failed preload and missing exports, so such a failure cannot pass as a "false"
// answer.
struct Scenario {
  const char* name;
  const wchar_t* base;  // stand-in copied as TavrinBase.dll, or null for none
  const wchar_t* mode;
  const wchar_t* target;  // stand-in copied beside the probe and judged
  // Written as text to "<target>.attrs"; null writes no such file.
  const char* attrs;      // the signer attributes of the target, or null
  DWORD expect;
  const char* logHas;  // in TavrinBase.log (each '|'-separated piece), or null
  const char* logLacks;
};

// Log pieces show how an answer came about, not just what it was. For the unsigned base library,
// the absence of "Loaded" shows it was refused before loading. The attribute rows pin the lookup
// order: with "5=0x30000" attributes 4 and 5 are asked and 3 is not; with "4=0x2000 5=0x30000"
// attribute 4 settles the answer as 0 and 5 is not asked; with "3=0x300" the lookup gets as far as
// 3 and the answer is still 0.
const Scenario kScenarios[] = {
    {"no base library", nullptr, L"maker", L"crash_report_unsigned.dll", "5=0x30000", 0, nullptr, nullptr},
    {"unsigned base library", L"base_full_unsigned.dll", L"maker", L"crash_report_unsigned.dll", "5=0x30000",
     0, nullptr, "Loaded"},
    {"resource signature alone", L"base_full_resource.dll", L"maker", L"crash_report_unsigned.dll",
     "5=0x30000", 0, nullptr, "Loaded"},
    {"trailer signature", L"base_full_trailer.dll", L"maker", L"crash_report_unsigned.dll", "5=0x30000", 1,
     "Loaded|InitLibs 256|CreateObject|Open |GetAttribute 4|GetAttribute 5|Release", "GetAttribute 3"},
    {"certificate signature", L"base_full_cert.dll", L"maker", L"crash_report_unsigned.dll", "5=0x30000", 1,
     "InitLibs 256|CreateObject", nullptr},
    {"attribute 4 wins over 5", L"base_full_trailer.dll", L"maker", L"crash_report_unsigned.dll",
     "4=0x2000 5=0x30000", 0, "GetAttribute 4", "GetAttribute 5"},
    {"attribute 3 only", L"base_full_trailer.dll", L"maker", L"crash_report_unsigned.dll", "3=0x300", 0,
     "GetAttribute 3", nullptr},
    {"no attribute", L"base_full_trailer.dll", L"maker", L"crash_report_unsigned.dll", nullptr, 0,
     "GetAttribute 3", nullptr},
    {"CreateObject without InitLibs", L"base_createonly_trailer.dll", L"maker", L"crash_report_unsigned.dll",
     "5=0x30000", 1, "CreateObject", "InitLibs"},
    {"InitLibs fails", L"base_initfail_trailer.dll", L"maker", L"crash_report_unsigned.dll", "5=0x30000", 0,
     "InitLibs 256|Unloaded", "CreateObject"},
    {"export table entry 10", L"base_entry10_trailer.dll", L"maker", L"crash_report_unsigned.dll",
     "5=0x30000", 1, "Entry10", "CreateObject"},
    {"neither export", L"base_neither_trailer.dll", L"maker", L"crash_report_unsigned.dll", "5=0x30000", 0,
     "Loaded|Unloaded", nullptr},
    {"already loaded in the process", L"base_full_unsigned.dll", L"preload", L"crash_report_unsigned.dll",
     "5=0x30000", 1, "InitLibs 256", nullptr},
    {"driver vouches", L"base_full_unsigned.dll", L"driver", L"crash_report_unsigned.dll", "5=0x30000", 1,
     "InitLibs 256", nullptr},
    {"missing file still loads the base library", L"base_full_trailer.dll", L"maker", nullptr, nullptr, 0,
     "InitLibs 256", "Open "},
    {"updater with a trailer", nullptr, L"signed", L"updater_trailer.exe", nullptr, 1, nullptr, nullptr},
    {"updater with a certificate", nullptr, L"signed", L"updater_cert.exe", nullptr, 1, nullptr, nullptr},
    {"updater with an expired certificate", nullptr, L"signed", L"updater_cert_expired.exe", nullptr, 1,
     nullptr, nullptr},
    {"updater with a resource signature only", nullptr, L"signed", L"updater_resource.exe", nullptr, 0,
     nullptr, nullptr},
    {"unsigned updater", nullptr, L"signed", L"updater_unsigned.exe", nullptr, 0, nullptr, nullptr},
    {"valid trailer whatever the base library says", L"base_full_trailer.dll", L"signed",
     L"updater_trailer.exe", "4=0x2000", 1, nullptr, "Loaded"},
};

// Null gives an empty list, so the row has no log check of that kind. "Loaded|Unloaded" gives two
// pieces, each searched for separately, so their order in the log is not checked.
std::vector<std::string> Pieces(const char* list) {
  std::vector<std::string> out;
  std::stringstream ss(list ? list : "");
  std::string item;
  // Empty pieces are dropped because find("") succeeds at position 0 of any string: one would pass
  // as a logHas piece and fail as a logLacks piece whatever the log says.
  while (std::getline(ss, item, '|'))
    if (!item.empty()) out.push_back(item);
  return out;
}

// The ASSERTs guard the setup and end the whole table when a copy fails; the EXPECTs let the
// remaining rows run.
TEST(LoaderDecisionTable, OneScenarioPerProcess) {
  for (const Scenario& s : kScenarios) {
    // A folder per row keeps one row's log, attributes and base library from reaching the next.
    TempFolder scratch(L"trust-loader");
    const std::wstring& dir = scratch.path();
    std::wstring probe = dir + L"\\probe.exe";
    // The probe is copied rather than run from its build folder because its preload mode looks for
    // TavrinBase.dll beside its own executable.
    ASSERT_TRUE(Copy(std::wstring(ONDREL_TEST_BIN_WIN) + L"\\trust_loader_probe.exe", probe)) << s.name;
    if (s.base) {
      ASSERT_TRUE(Copy(Standin(s.base), dir + L"\\TavrinBase.dll")) << s.name;
    }
    // A null target names a file that is not copied, so the probe gets a fully qualified path to
    // nothing.
    std::wstring target = dir + L"\\" + (s.target ? s.target : L"missing.dll");
    if (s.target) {
      ASSERT_TRUE(Copy(Standin(s.target), target)) << s.name;
    }
    if (s.attrs) {
      ASSERT_TRUE(WriteFileBytes(target + L".attrs", s.attrs)) << s.name;
    }
    // The path is quoted because the scratch folder's name may contain spaces; unquoted, it would
    // reach the probe as several arguments.
    EXPECT_EQ(RunToExit(probe, std::wstring(s.mode) + L" \"" + target + L"\""), s.expect) << s.name;
    // Read once the exit code is known, so that lines written on unloading are in it too.
    const std::string log = ReadFileBytes(dir + L"\\TavrinBase.log");
    // The search is case-sensitive, so "Loaded" is not found inside "Unloaded".
    for (const std::string& p : Pieces(s.logHas))
      EXPECT_NE(log.find(p), std::string::npos) << s.name << ": log lacks " << p << "\n" << log;
    for (const std::string& p : Pieces(s.logLacks))
      EXPECT_EQ(log.find(p), std::string::npos) << s.name << ": log has " << p << "\n" << log;
  }
}

// Both cases use the same accepted base library and the same module, so the attributes alone
// decide. Exit code 1 means the probe found and called both exports; 0 means LoadMakerSignedModule
// returned null.
TEST(CrashReportModule, LoadedAndCalledOnlyWhenTheBaseLibraryVouches) {
  const struct {
    const char* name;
    const char* attrs;
    DWORD expect;
    const char* log;
  } cases[] = {
      {"signed by the maker", "5=0x30000", 1, "Loaded\nInitialize\nOnExiting\n"},
      {"not the maker's", "3=0x300", 0, ""},
  };
  for (const auto& c : cases) {
    TempFolder scratch(L"trust-crash");
    const std::wstring& dir = scratch.path();
    std::wstring probe = dir + L"\\probe.exe";
    ASSERT_TRUE(Copy(std::wstring(ONDREL_TEST_BIN_WIN) + L"\\trust_loader_probe.exe", probe));
    ASSERT_TRUE(Copy(Standin(L"base_full_trailer.dll"), dir + L"\\TavrinBase.dll"));
    std::wstring module = dir + L"\\CrashReport.dll";
    ASSERT_TRUE(Copy(Standin(L"crash_report_unsigned.dll"), module));
    ASSERT_TRUE(WriteFileBytes(module + L".attrs", c.attrs)) << c.name;
    EXPECT_EQ(RunToExit(probe, L"module \"" + module + L"\""), c.expect) << c.name;
    // The whole log is compared, so an extra, missing or reordered call fails. The empty log in
    // the second case shows that the module was not even loaded, since loading writes "Loaded".
    EXPECT_EQ(ReadFileBytes(dir + L"\\CrashReport.log"), c.log) << c.name;
  }
}

// A path qualifies when its meaning does not depend on any current folder or drive.
// "C:notepad.exe" depends on drive C's current folder and "\windows\notepad.exe" on the current
// drive, while three leading backslashes leave the server name empty.
TEST(TrustAnswers, OnlyFullyQualifiedPaths) {
  const struct {
    const wchar_t* path;
    bool qualified;
  } cases[] = {
      {L"C:\\windows\\notepad.exe", true},
      {L"c:/x", true},
      {L"\\\\server\\share\\a.exe", true},
      {L"notepad.exe", false},
      {L"C:notepad.exe", false},
      {L"\\windows\\notepad.exe", false},
      {L"", false},
      {nullptr, false},
      {L".\\a.exe", false},
      {L"\\\\\\x", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(IsFullyQualifiedPath(c.path), c.qualified)
        << (c.path ? std::string(c.path, c.path + wcslen(c.path)) : "null");

  // A bare name is never judged, even when the current folder holds a signed file of that name.
  TempFolder scratch(L"trust-bare");
  const std::wstring& dir = scratch.path();
  ASSERT_TRUE(Copy(Standin(L"updater_trailer.exe"), dir + L"\\updater.exe"));
  wchar_t old[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, old);
  // The current folder belongs to the whole process. It is set back below because later tests
  // share it and Windows does not remove a folder that is in use as one. The checks in between are
  // EXPECTs, so a failure still reaches that step.
  SetCurrentDirectoryW(dir.c_str());
  EXPECT_FALSE(IsSignedFile(L"updater.exe"));
  // The same file by its full path is accepted, so the refusal above is due to the form of the
  // path.
  EXPECT_TRUE(IsSignedFile((dir + L"\\updater.exe").c_str()));
  SetCurrentDirectoryW(old);
  EXPECT_FALSE(IsSignedFile(nullptr));
  EXPECT_FALSE(IsSignedFile((dir + L"\\missing.exe").c_str()));
}

// The inner block bounds the hold: inside it changes must fail, and after it the file can be
// opened for writing again.
TEST(HeldFile, KeepsTheCheckedFileUnchangedUntilItIsStarted) {
  TempFolder scratch(L"trust-held");
  const std::wstring& dir = scratch.path();
  std::wstring updater = dir + L"\\updater.exe";
  ASSERT_TRUE(Copy(Standin(L"updater_trailer.exe"), updater));
  {
    HeldFile held(updater.c_str());
    ASSERT_TRUE(held);
    // Judging opens the file a second time, so the hold has to leave room for readers.
    EXPECT_TRUE(IsSignedFile(updater.c_str()));
    // Nobody can write, replace or delete it now.
    HANDLE w =
        CreateFileW(updater.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    // The open above shares reading, writing and deleting, so the refusal comes from the hold and
    // not from its own share mode.
    EXPECT_EQ(w, INVALID_HANDLE_VALUE);
    if (w != INVALID_HANDLE_VALUE) CloseHandle(w);
    EXPECT_FALSE(DeleteFileW(updater.c_str()));
    EXPECT_FALSE(
        MoveFileExW((dir + L"\\updater_unsigned.exe").c_str(), updater.c_str(), MOVEFILE_REPLACE_EXISTING));
    // Starting it works while it is held.
    EXPECT_EQ(RunToExit(updater, L"/from=test"), 0u);
  }
  // The updater logs its command line, which shows that the held file really ran with the given
  // argument.
  EXPECT_NE(ReadFileBytes(dir + L"\\updater.log").find("/from=test"), std::string::npos);

  // A file that someone has open for writing is not judged (and so never trusted).
  HANDLE writer =
      CreateFileW(updater.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  // This open succeeds only because the hold ended with the block above.
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(IsSignedFile(updater.c_str()));
  EXPECT_FALSE(HeldFile(updater.c_str()));
  CloseHandle(writer);
  // The file is accepted again once the writer is closed, so the two refusals came from the open
  // handle and not from the content.
  EXPECT_TRUE(IsSignedFile(updater.c_str()));
  EXPECT_FALSE(HeldFile(L"updater.exe"));
  // Deletion would fail if one of the checks had left a handle open without delete sharing.
  EXPECT_TRUE(DeleteFileW(updater.c_str()));
}

}  // namespace
