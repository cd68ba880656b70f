// The built setup under Wine, silently, with the security suite installed in the edition that takes
// over product installs: the setup installs nothing itself and starts the suite's module updater,
// but only when the updater carries a trusted trailer or certificate signature. The setup run here
// is built from the same sources but trusts this tree's throwaway test keys, with which the updater
// stand-ins are signed.
#include <windows.h>
#include <imagehlp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/first_line.h"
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
using e2e::shellFolder;

namespace {

const std::wstring kSuiteKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavringuard.exe";
const std::wstring kSetupName = L"OndrelSetup_ab12.exe";
const std::wstring kLogDirName = L"OndrelSuiteE2ELogs";
// What the updater gets from a silent setup whose channel is "ab12" (from its file name).
const std::wstring kUpdaterArguments =
    L"/updateid=tavrinondrel /SECTIONID=tavrinondrel /NOTIFYWINDOW=0 /UPDATETYPE=PRODUCT /s "
    L"/execarg=\"/instex=ab12\"";

// Changes one byte of the DOS stub's message, which both signature kinds cover and which nothing
// reads when the program runs, and stores a PE checksum that matches the changed file. Only the
// signature can then tell the file from the one that was signed.
void tamperSignedByte(std::string& image) {
  const size_t at = image.find("DOS mode");
  ASSERT_TRUE(at != std::string::npos && at < 0x80) << "no DOS stub message in the stand-in";
  image[at] ^= 0x20;
  ASSERT_GE(image.size(), 0x40u);
  DWORD peOffset = 0;
  memcpy(&peOffset, &image[0x3C], sizeof(peOffset));
  const size_t checksumAt = size_t(peOffset) + 4 + 20 + 64;
  ASSERT_LT(checksumAt + 4, image.size());
  DWORD stored = 0, computed = 0;
  ASSERT_NE(CheckSumMappedFile(&image[0], static_cast<DWORD>(image.size()), &stored, &computed), nullptr);
  memcpy(&image[checksumAt], &computed, sizeof(computed));
}

class SuiteRoute : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_ = shellFolder(CSIDL_APPDATA);
    install_ = appData_ + L"\\Ondrel";
    programs_ = shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel";
    log_ = appData_ + L"\\" + kLogDirName + L"\\Logs\\" + kSetupName + L".log";
    ASSERT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, kSuiteKey, L"Path").present)
        << "the prefix already has a suite entry";
    cleanProfile();
    setup_ = work_ / kSetupName;
    ASSERT_TRUE(
        CopyFileW((std::wstring(SUITE_SETUP_BIN_WIN) + L"\\OndrelSetup.exe").c_str(), setup_.c_str(), FALSE))
        << "the trusting setup tree has no OndrelSetup.exe";
    const std::wstring ini = L"[" + kSetupName + L"]\r\nlog=2\r\nLogDirName=" + kLogDirName + L"\r\n";
    std::ofstream(Narrow(work_ / L"xLogConfig.ini"), std::ios::binary) << Narrow(ini);
  }

  void TearDown() override {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteKey.c_str());
    cleanProfile();
  }

  void cleanProfile() {
    e2e::deleteProductKeys();
    RemoveTree(install_);
    RemoveTree(programs_);
    RemoveTree(appData_ + L"\\" + kLogDirName);
  }

  DWORD runSetup(const std::wstring& args) { return RunToExit(setup_, args); }

  std::wstring logText() { return readUtf16File(log_); }

  TempFolder work_{L"suite-route"};
  std::wstring appData_, install_, programs_, log_, setup_;
};

// The stand-in updater records its command line in "updater.log" beside itself.
std::vector<std::string> updaterStarts(const std::wstring& updater, bool waitForOne) {
  const std::wstring log = updater.substr(0, updater.find_last_of(L'\\')) + L"\\updater.log";
  std::string text;
  for (DWORD waited = 0; waitForOne && waited < 20000 && text.find('\n') == std::string::npos; waited += 50) {
    Sleep(50);
    text = ReadFileBytes(log);
  }
  text = ReadFileBytes(log);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
    lines.push_back(text.substr(start, end - start));
  return lines;
}

TEST_F(SuiteRoute, SilentSetupStartsOnlyATrustedUpdaterAndInstallsNothing) {
  ASSERT_EQ(FirstLine(SUITE_SETUP_KEYS_INC), "// Generated from " + std::string(SUITE_TEST_KEYS) + ".")
      << "the setup under test does not trust this tree's test keys (build target trust_e2e_setup)";
  const struct {
    const char* name;
    const wchar_t* standin;
    bool tampered;
    bool started;
  } cases[] = {
      {"trailer signature", L"updater_trailer.exe", false, true},
      {"certificate signature", L"updater_cert.exe", false, true},
      {"expired certificate signature", L"updater_cert_expired.exe", false, true},
      {"trailer signature, a signed byte changed after signing", L"updater_trailer.exe", true, false},
      {"certificate signature, a signed byte changed after signing", L"updater_cert.exe", true, false},
      // A resource signature covers only the bytes before the resource directory.
      {"resource signature", L"updater_resource.exe", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder suite(L"suite");
    WriteFilledFile(suite / L"tavrinholemend.exe", 10);
    const std::wstring updater = suite / L"Utils\\ModuleUpdate.exe";
    ASSERT_TRUE(SHCreateDirectoryExW(nullptr, (suite / L"Utils").c_str(), nullptr) == ERROR_SUCCESS);
    std::string image = ReadFileBytes(std::wstring(SUITE_STANDINS_WIN) + L"\\" + c.standin);
    ASSERT_FALSE(image.empty()) << "no stand-in " << Narrow(c.standin);
    if (c.tampered) {
      tamperSignedByte(image);
      if (HasFatalFailure()) return;
    }
    ASSERT_TRUE(WriteFileBytes(updater, image));
    WriteRegText(HKEY_LOCAL_MACHINE, kSuiteKey, L"Path", suite.path());
    DeleteFileW(log_.c_str());

    EXPECT_EQ(runSetup(L"--silent"), 0u);
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteKey.c_str());

    const std::wstring log = logText();
    EXPECT_NE(log.find(L"[Ondrel - SetupHelper] runSetup runGuardInstaller"), std::wstring::npos)
        << Narrow(log);
    std::vector<std::string> starts = updaterStarts(updater, c.started);
    if (c.started) {
      ASSERT_EQ(starts.size(), 1u) << Narrow(log);
      EXPECT_EQ(starts[0], Narrow(L"\"" + updater + L"\" " + kUpdaterArguments));
      EXPECT_NE(log.find(L"runGuardInstaller [" + updater + L"] [" + kUpdaterArguments + L"]"),
                std::wstring::npos)
          << Narrow(log);
    } else {
      EXPECT_TRUE(starts.empty());
      EXPECT_NE(log.find(L"runGuardInstaller [" + updater + L"] not signed"), std::wstring::npos)
          << Narrow(log);
    }
    // The suite does the install; the setup itself writes nothing of the product.
    EXPECT_FALSE(FileExists(install_ + L"\\Ondrel.exe"));
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion").present);
    EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kAppPathKey, L"Path").present);
    EXPECT_FALSE(PathFileExistsW(programs_.c_str()));
    // A started updater may still be ending; its folder goes once it has.
    for (int i = 0; i < 100 && FileExists(updater) && !DeleteFileW(updater.c_str()); ++i) Sleep(50);
  }
}

}  // namespace
