// The interactive install's reports against the local HTTPS recorder: the statistics setup tree's
// OndrelSetup.exe opens its window (report 1), the test ticks the agreement and presses install
// by mouse messages (report 2), and the install finishes and closes the window (report 3). The
// control positions come from the same skin laid out in this process.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/setup_app.h"
#include "install/setup_helper.h"
#include "tests/common/recorder_support.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/ui_driver_win.h"
#include "tests/e2e/e2e_support_win.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"

using namespace test_support;
using e2e::kAppPathKey;
using e2e::kProductKey;
using e2e::kUninstallKey;
using e2e::shellFolder;

namespace {

void cleanProfile() {
  e2e::deleteProductKeys();
  RemoveTree(shellFolder(CSIDL_APPDATA) + L"\\Ondrel");
  RemoveTree(shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel");
}

struct Points {
  POINT agree{-1, -1};
  POINT install{-1, -1};
};

// The install page's controls as this process lays out the same skin (scratch registry: a fresh
// machine, so the window opens on the install page as the setup's will).
Points layOutInstallPage() {
  Points p;
  test_support::ScratchRegistry registry;
  setSetupHost(&SetupAppHost());
  SetupApp::Instance().SetReportEnabled(false);
  test_support::StartKitForTest(100);
  EXPECT_TRUE(createSetupWindow());
  HWND h = FindWindowW(product::kSetupWndClassName, nullptr);
  if (ui::Window* w = h ? ui::Window::FromHWND(h) : nullptr) {
    p.agree = test_support::CenterOf(w, L"cb_agree");
    p.install = test_support::CenterOf(w, L"btn_inst");
    DestroyWindow(h);
  }
  test_support::Pump();
  return p;
}

void clickAt(HWND hwnd, POINT pt) {
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(hwnd, WM_MOUSEMOVE, 0, lp, SMTO_ABORTIFHUNG, 5000, &ignored);
  SendMessageTimeoutW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp, SMTO_ABORTIFHUNG, 5000, &ignored);
  SendMessageTimeoutW(hwnd, WM_LBUTTONUP, 0, lp, SMTO_ABORTIFHUNG, 5000, &ignored);
}

std::string tail(const std::string& line) {
  size_t at = line.find("&status=");
  return at == std::string::npos ? line : line.substr(at + 1);
}

TEST(StatsWindowEndToEnd, InstallPageClickAndFinishReportInOrder) {
  Points points = layOutInstallPage();
  ASSERT_GE(points.agree.x, 0);
  ASSERT_GE(points.install.x, 0);

  cleanProfile();
  TempFolder work(L"stats-window-e2e");
  std::wstring setup = work / L"OndrelSetup_ab12.exe";
  ASSERT_TRUE(CopyFileW(ONDREL_STATS_SETUP_BIN_WIN L"\\OndrelSetup.exe", setup.c_str(), FALSE));

  LocalRecorder recorder;
  RecorderOptions options;
  options.lifetimeSeconds = 180;
  ASSERT_TRUE(recorder.Start(options)) << "the recorder did not come up";
  SendStatsSetupTo(recorder.Port());
  ASSERT_TRUE(InstallTestCa());

  auto start = std::chrono::steady_clock::now();
  HANDLE process = StartProgram(setup, L"");
  ASSERT_NE(process, nullptr);
  HWND window = nullptr;
  for (int i = 0; i < 600 && !(window = FindWindowW(product::kSetupWndClassName, nullptr)); ++i) Sleep(50);
  ASSERT_NE(window, nullptr) << "the setup window did not open";
  std::vector<std::string> lines = recorder.WaitForRequests(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(tail(lines[0]), "status=1&error=0 nocookie");

  clickAt(window, points.agree);
  clickAt(window, points.install);
  const DWORD code = WaitForExit(process, 120000);
  CloseHandle(process);
  std::printf("[ timing ] window install: %.0f ms wall\n",
              std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
  EXPECT_EQ(code, 0u);

  lines = recorder.WaitForRequests(3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(tail(lines[1]), "status=2&error=0 nocookie");
  EXPECT_EQ(tail(lines[2]), "status=3&error=0 nocookie");
  // Every report of the process carries the same values before its own query.
  EXPECT_EQ(lines[1].substr(0, lines[1].find("&status=")), lines[0].substr(0, lines[0].find("&status=")));
  EXPECT_EQ(lines[2].substr(0, lines[2].find("&status=")), lines[0].substr(0, lines[0].find("&status=")));
  cleanProfile();
}

}  // namespace
