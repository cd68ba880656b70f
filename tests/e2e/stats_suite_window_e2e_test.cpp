// The suite page's reports against the local HTTPS recorder: with the security suite installed in
// the edition that takes over product installs, the statistics setup tree's OndrelSetup.exe opens
// its window on the suite page (report 12); the test presses the page's install button by mouse
// messages (report 13) and the window closes. The updater in the suite folder is the test stand-in
// signed with this tree's throwaway keys, which the setup under test does not trust, so it must
// not start, and nothing of the product is installed.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "app/setup_app.h"
#include "install/setup_helper.h"
#include "tests/common/first_line.h"
#include "tests/common/recorder_support.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/ui_driver_win.h"
#include "tests/common/utf8_text_win.h"
#include "tests/e2e/e2e_support_win.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"

using namespace test_support;
using e2e::kAppPathKey;
using e2e::kProductKey;
using e2e::kUninstallKey;
using e2e::readUtf16File;
using e2e::shellFolder;

namespace {

const std::wstring kSuiteKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavringuard.exe";
const std::wstring kSetupName = L"OndrelSetup_ab12.exe";
const std::wstring kLogDirName = L"OndrelStatsSuiteE2ELogs";

// The part of a recorded line from the report's own query on.
std::string tail(const std::string& line) {
  size_t at = line.find("&status=");
  return at == std::string::npos ? line : line.substr(at + 1);
}

std::string head(const std::string& line) { return line.substr(0, line.find("&status=")); }

// The suite install button as this process lays out the same skin with the suite seeded into a
// scratch registry, so the window opens on the suite page as the setup's will.
POINT layOutSuitePage(const std::wstring& suiteFolder) {
  POINT button{-1, -1};
  test_support::ScratchRegistry registry;
  WriteRegText(HKEY_LOCAL_MACHINE, kSuiteKey, L"Path", suiteFolder);
  setSetupHost(&SetupAppHost());
  SetupApp::Instance().SetReportEnabled(false);
  test_support::StartKitForTest(100);
  EXPECT_TRUE(isSuiteRoute()) << "the seeded suite is not taken for the install route";
  EXPECT_TRUE(createSetupWindow());
  HWND h = FindWindowW(product::kSetupWndClassName, nullptr);
  if (ui::Window* w = h ? ui::Window::FromHWND(h) : nullptr) {
    button = test_support::CenterOf(w, L"btn_instbyguard");
    DestroyWindow(h);
  }
  test_support::Pump();
  return button;
}

class StatsSuiteWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_ = shellFolder(CSIDL_APPDATA);
    ASSERT_FALSE(ReadRegValue(HKEY_LOCAL_MACHINE, kSuiteKey, L"Path").present)
        << "the prefix already has a suite entry";
    cleanProfile();
  }

  void TearDown() override {
    SHDeleteKeyW(HKEY_LOCAL_MACHINE, kSuiteKey.c_str());
    cleanProfile();
  }

  void cleanProfile() {
    e2e::deleteProductKeys();
    RemoveTree(appData_ + L"\\Ondrel");
    RemoveTree(shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel");
    RemoveTree(appData_ + L"\\" + kLogDirName);
  }

  std::wstring appData_;
};

TEST_F(StatsSuiteWindow, SuitePageAndItsButtonReportThenCloseWithoutAnUntrustedUpdater) {
  ASSERT_NE(FirstLine(STATS_SUITE_SETUP_KEYS_INC),
            "// Generated from " + std::string(STATS_SUITE_TEST_KEYS) + ".")
      << "the statistics setup trusts this tree's test keys, so the stand-in updater would be started";

  TempFolder suite(L"stats-suite");
  WriteFilledFile(suite / L"tavrinholemend.exe", 10);
  const std::wstring updater = suite / L"Utils\\ModuleUpdate.exe";
  ASSERT_EQ(SHCreateDirectoryExW(nullptr, (suite / L"Utils").c_str(), nullptr), ERROR_SUCCESS);
  ASSERT_TRUE(CopyFileW(STATS_SUITE_STANDINS_WIN L"\\updater_trailer.exe", updater.c_str(), FALSE))
      << "no signed stand-in updater (target trust_standins)";
  const std::wstring updaterLog = suite / L"Utils\\updater.log";

  const POINT button = layOutSuitePage(suite.path());
  ASSERT_GE(button.x, 0);

  TempFolder work(L"stats-suite-window");
  const std::wstring setup = work / kSetupName;
  ASSERT_TRUE(CopyFileW(ONDREL_STATS_SETUP_BIN_WIN L"\\OndrelSetup.exe", setup.c_str(), FALSE));
  const std::wstring ini = L"[" + kSetupName + L"]\r\nlog=2\r\nLogDirName=" + kLogDirName + L"\r\n";
  std::ofstream(Narrow(work / L"xLogConfig.ini"), std::ios::binary) << Narrow(ini);
  const std::wstring setupLog = appData_ + L"\\" + kLogDirName + L"\\Logs\\" + kSetupName + L".log";
  WriteRegText(HKEY_LOCAL_MACHINE, kSuiteKey, L"Path", suite.path());

  LocalRecorder recorder;
  RecorderOptions options;
  options.lifetimeSeconds = 120;
  ASSERT_TRUE(recorder.Start(options)) << "the recorder did not come up";
  SendStatsSetupTo(recorder.Port());
  ASSERT_TRUE(InstallTestCa());

  HANDLE process = StartProgram(setup, L"");
  ASSERT_NE(process, nullptr);
  HWND window = nullptr;
  for (int i = 0; i < 600 && !(window = FindWindowW(product::kSetupWndClassName, nullptr)); ++i) Sleep(50);
  if (window == nullptr) TerminateProcess(process, 1);
  ASSERT_NE(window, nullptr) << "the setup window did not open";
  std::vector<std::string> lines = recorder.WaitForRequests(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(tail(lines[0]), "status=12&error=0 nocookie");

  test_support::ClickAt(window, button);
  const DWORD code = WaitForExit(process, 60000);  // the setup ends after the suite button
  CloseHandle(process);
  EXPECT_EQ(code, 0u);
  EXPECT_FALSE(IsWindow(window));

  lines = recorder.WaitForRequests(2);
  ASSERT_EQ(lines.size(), 2u) << "the suite button sent no report, or more than one came";
  EXPECT_EQ(tail(lines[1]), "status=13&error=0 nocookie");
  EXPECT_EQ(head(lines[1]), head(lines[0]));

  // The button did hand over to the suite, and the shipped keys refused the stand-in.
  const std::wstring log = readUtf16File(setupLog);
  EXPECT_NE(log.find(L"runGuardInstaller [" + updater + L"] not signed"), std::wstring::npos) << Narrow(log);
  EXPECT_FALSE(FileExists(updaterLog)) << "the untrusted updater was started";
  EXPECT_FALSE(FileExists(appData_ + L"\\Ondrel\\Ondrel.exe"));
  EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kUninstallKey, L"DisplayVersion").present);
  EXPECT_FALSE(ReadRegValue(HKEY_CURRENT_USER, kAppPathKey, L"Path").present);
  EXPECT_FALSE(PathFileExistsW((shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel").c_str()));
}

}  // namespace
