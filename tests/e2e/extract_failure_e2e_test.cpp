// The built setup's report of a failed extraction, against the local HTTPS recorder: silent
// installs whose install folder, an entry's folder or an entry's file is taken by something the
// setup cannot replace, or whose payload is damaged, each send one report "status=4&error=<status>",
// and "status=7&error=<status>" when they update an installed product. Runs the setup built with
// its statistics host on 127.0.0.1 (stats.cmake).
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/payload_archive.h"
#include "tests/common/recorder_support.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/e2e/e2e_support_win.h"

using namespace test_support;
using e2e::kAppPathKey;
using e2e::kProductKey;
using e2e::kUninstallKey;
using e2e::shellFolder;

namespace {

const std::wstring kSetupName = L"OndrelSetup_ab12.exe";
constexpr int kPayloadResource = 205;

// A file or a whole folder tree.
void removePath(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
    RemoveTree(path);
  } else {
    SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(path.c_str());
  }
}

BOOL CALLBACK firstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  return FALSE;
}

// Rewrites the payload resource of the setup at path with one byte of its largest entry's data
// changed: the container still parses, but that entry no longer decompresses to its CRC-32.
void damagePayload(const std::wstring& path) {
  std::vector<uint8_t> payload;
  WORD language = 0;
  {
    HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(image, nullptr) << "error " << GetLastError();
    HRSRC found = FindResourceW(image, MAKEINTRESOURCEW(kPayloadResource), MAKEINTRESOURCEW(10));
    HGLOBAL loaded = found ? LoadResource(image, found) : nullptr;
    const uint8_t* bytes = static_cast<const uint8_t*>(loaded ? LockResource(loaded) : nullptr);
    if (bytes) payload.assign(bytes, bytes + SizeofResource(image, found));
    EnumResourceLanguagesW(image, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(kPayloadResource), firstLanguage,
                           reinterpret_cast<LONG_PTR>(&language));
    FreeLibrary(image);
  }
  ASSERT_FALSE(payload.empty()) << "the setup has no payload resource";
  PayloadArchive archive;
  ASSERT_TRUE(ParsePayloadArchive(payload.data(), payload.size(), &archive));
  const PayloadEntry* largest = nullptr;
  for (uint32_t i = 0; i < archive.count; ++i) {
    if (!largest || archive.entries[i].packedSize > largest->packedSize) largest = &archive.entries[i];
  }
  ASSERT_TRUE(largest && largest->packedSize >= 16);
  payload[static_cast<size_t>(largest->data - payload.data()) + largest->packedSize / 2] ^= 0x5A;
  ASSERT_TRUE(ParsePayloadArchive(payload.data(), payload.size(), &archive)) << "the damage broke the table";

  HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
  ASSERT_NE(update, nullptr) << "error " << GetLastError();
  ASSERT_TRUE(UpdateResourceW(update, MAKEINTRESOURCEW(10), MAKEINTRESOURCEW(kPayloadResource), language,
                              payload.data(), static_cast<DWORD>(payload.size())));
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << "error " << GetLastError();
}

class ExtractFailureReports : public ::testing::Test {
 protected:
  void SetUp() override {
    install_ = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
    programs_ = shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel";
    cleanProfile();
    setup_ = work_ / kSetupName;
    ASSERT_TRUE(CopyFileW(ONDREL_STATS_SETUP_BIN_WIN L"\\OndrelSetup.exe", setup_.c_str(), FALSE))
        << "the statistics setup tree has no OndrelSetup.exe";
  }
  void TearDown() override { cleanProfile(); }

  void cleanProfile() {
    e2e::deleteProductKeys();
    removePath(install_);
    removePath(programs_);
  }

  DWORD runSetup(const std::wstring& setup, const char* what) {
    return e2e::runToExitTimed(setup, L"--silent", what);
  }

  TempFolder work_{L"extract-failure"};
  std::wstring install_, programs_, setup_;
};

// The report part of a recorded request line: "status=S&error=E".
std::string reportOf(const std::string& line) {
  const size_t at = line.find("&status=");
  const size_t end = line.rfind(' ');
  if (at == std::string::npos || end == std::string::npos || end < at) return line;
  return line.substr(at + 1, end - at - 1);
}

TEST_F(ExtractFailureReports, EachFailedExtractionSendsOneReportWithItsStatus) {
  LocalRecorder recorder;
  RecorderOptions options;
  options.lifetimeSeconds = 240;
  ASSERT_TRUE(recorder.Start(options)) << "the recorder did not come up";
  SendStatsSetupTo(recorder.Port());
  ASSERT_TRUE(InstallTestCa());

  TempFolder damagedDir(L"damaged-setup");
  const std::wstring damaged = damagedDir / kSetupName;
  ASSERT_TRUE(CopyFileW(setup_.c_str(), damaged.c_str(), FALSE));
  damagePayload(damaged);
  if (HasFatalFailure()) return;

  enum Obstacle {
    kFolderIsFile,
    kFolderAboveEntryIsFile,
    kEntryFolderIsFile,
    kEntryFileIsFolder,
    kDamagedPayload
  };
  const struct {
    const char* name;
    bool update;
    Obstacle obstacle;
    const char* report;
  } cases[] = {
      // A file where a folder must be is a folder that cannot be created.
      {"fresh: the install folder is a file", false, kFolderIsFile, "status=4&error=4"},
      {"fresh: a folder above an entry's folder is a file", false, kFolderAboveEntryIsFile,
       "status=4&error=4"},
      {"fresh: an entry's folder is a file", false, kEntryFolderIsFile, "status=4&error=4"},
      {"update: an entry's folder is a file", true, kEntryFolderIsFile, "status=7&error=4"},
      {"fresh: an entry's file is a folder", false, kEntryFileIsFolder, "status=4&error=5"},
      {"fresh: an entry of the payload is damaged", false, kDamagedPayload, "status=4&error=3"},
      {"update: a folder above an entry's folder is a file", true, kFolderAboveEntryIsFile,
       "status=7&error=4"},
      {"update: an entry's file is a folder", true, kEntryFileIsFolder, "status=7&error=5"},
  };
  size_t seen = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    cleanProfile();
    // The tray program in the install folder is what makes the run an update.
    if (c.update) WriteFilledFile(install_ + L"\\OndrelTray.exe", 16);
    switch (c.obstacle) {
      case kFolderIsFile:
        WriteFilledFile(install_, 1);
        break;
      case kFolderAboveEntryIsFile:
        // "themes\default\..." entries: "themes\default" cannot be made inside a file.
        WriteFilledFile(install_ + L"\\themes", 1);
        break;
      case kEntryFolderIsFile:
        // "Utils\tools.txt" needs "Utils" as a folder.
        WriteFilledFile(install_ + L"\\Utils", 1);
        break;
      case kEntryFileIsFolder:
        ASSERT_EQ(SHCreateDirectoryExW(nullptr, (install_ + L"\\readme.txt").c_str(), nullptr),
                  ERROR_SUCCESS);
        break;
      case kDamagedPayload:
        break;
    }

    // A silent install that fails still ends with 0.
    EXPECT_EQ(runSetup(c.obstacle == kDamagedPayload ? damaged : setup_, c.name), 0u);
    std::vector<std::string> lines = recorder.WaitForRequests(++seen);
    ASSERT_EQ(lines.size(), seen);
    EXPECT_EQ(lines.back().rfind("GET /guard/instcomp.htm?soft=", 0), 0u) << lines.back();
    EXPECT_EQ(reportOf(lines.back()), c.report) << lines.back();
    EXPECT_NE(lines.back().find("&pid=ab12&"), std::string::npos) << lines.back();
    // The failed run made no shortcuts and wrote neither the uninstall entry nor the application path.
    EXPECT_FALSE(PathFileExistsW(programs_.c_str()));
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion").present);
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kAppPathKey, L"Path").present);
  }
  // No run sent more than its one report.
  Sleep(500);
  EXPECT_EQ(recorder.Requests().size(), seen);
  recorder.Stop();
}

}  // namespace
