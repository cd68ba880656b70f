// The shipped setup in window mode: its window opens on the install page, a second setup started
// meanwhile restores that window and exits 0, and clicks on the agreement and the install button
// install the demo product, start its tray program and close the window. The click positions come
// from the same skin laid out in this process.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "app/setup_app.h"
#include "install/setup_helper.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/ui_driver_win.h"
#include "tests/e2e/e2e_support_win.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"
#include <test_paths.h>

using namespace test_support;
using e2e::shellFolder;

namespace {

const std::wstring kSetupExe = ONDREL_SETUP_BIN_WIN L"\\OndrelSetup.exe";

void CleanProfile() {
  e2e::deleteProductKeys();
  RemoveTree(shellFolder(CSIDL_APPDATA) + L"\\Ondrel");
  RemoveTree(shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel");
  DeleteFileW((shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Ondrel.lnk").c_str());
}

struct Points {
  POINT agree{-1, -1};
  POINT install{-1, -1};
  POINT exitNewer{-1, -1};  // btn_instexit on the page for a newer installed version
};

// The install page as this process lays out the same skin, on a fresh scratch registry.
Points LayOutInstallPage() {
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
    if (auto* pages = dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom")))
      pages->SelectItem(L"vb_noinst");
    p.exitNewer = test_support::CenterOf(w, L"btn_instexit");
    DestroyWindow(h);
  }
  test_support::Pump();
  ui::StopKit();
  return p;
}

void ClickAt(HWND hwnd, POINT pt) {
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  DWORD_PTR ignored = 0;
  for (UINT msg : {static_cast<UINT>(WM_MOUSEMOVE), static_cast<UINT>(WM_LBUTTONDOWN),
                   static_cast<UINT>(WM_LBUTTONUP)}) {
    SendMessageTimeoutW(hwnd, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, lp, SMTO_ABORTIFHUNG, 5000,
                        &ignored);
  }
}

HWND WaitForWindow() {
  HWND window = nullptr;
  // Found by its class once created; shown a moment later, after its layout and centring.
  for (int i = 0; i < 600; ++i, Sleep(50)) {
    window = FindWindowW(product::kSetupWndClassName, nullptr);
    if (window != nullptr && IsWindowVisible(window)) return window;
  }
  return window;
}

TEST(WindowInstallEndToEnd, ClicksInstallTheDemoProductAndASecondStartRestoresTheWindow) {
  Points points = LayOutInstallPage();
  ASSERT_GE(points.agree.x, 0);
  ASSERT_GE(points.install.x, 0);
  ASSERT_EQ(FindWindowW(product::kSetupWndClassName, nullptr), nullptr) << "another setup window is open";
  CleanProfile();

  HANDLE first = StartProgram(kSetupExe, L"");
  ASSERT_NE(first, nullptr);
  HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr) << "the setup window did not open";
  EXPECT_TRUE(IsWindowVisible(window));

  // A second start while the window is open: it brings the (minimised) window back and ends.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  HANDLE second = StartProgram(kSetupExe, L"");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(WaitForExit(second, 60000), 0u);
  CloseHandle(second);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(FindWindowW(product::kSetupWndClassName, nullptr), window);

  // Install without the agreement does nothing; with it, the install runs and the window closes.
  ClickAt(window, points.install);
  EXPECT_TRUE(IsWindow(window));
  ClickAt(window, points.agree);
  ClickAt(window, points.install);
  EXPECT_EQ(WaitForExit(first, 120000), 0u) << "the setup did not end";
  CloseHandle(first);
  EXPECT_FALSE(IsWindow(window));

  std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  EXPECT_TRUE(FileExists(dir + L"\\Ondrel.exe"));
  const std::string line = ReadFileBytes(dir + L"\\OndrelTray.exe.started.txt");
  ASSERT_FALSE(line.empty()) << "the tray program was not started";
  EXPECT_NE(line.find("/from=setup"), std::string::npos) << line;
  // The PDF box is ticked by the layout, the e-book box is not.
  EXPECT_NE(line.find("/assoc=.pdf"), std::string::npos) << line;
  EXPECT_EQ(line.find(".epub"), std::string::npos) << line;
  CleanProfile();
}

TEST(WindowInstallEndToEnd, ASystemCloseDuringTheInstallDoesNotCutItOff) {
  Points points = LayOutInstallPage();
  ASSERT_GE(points.install.x, 0);
  ASSERT_EQ(FindWindowW(product::kSetupWndClassName, nullptr), nullptr) << "another setup window is open";
  CleanProfile();
  HANDLE setup = StartProgram(kSetupExe, L"");
  ASSERT_NE(setup, nullptr);
  HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ClickAt(window, points.agree);
  ClickAt(window, points.install);
  // The install waits a second before it writes anything: the window closes well before the end.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(WaitForExit(setup, 120000), 0u);
  CloseHandle(setup);
  std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  EXPECT_TRUE(FileExists(dir + L"\\Ondrel.exe"));
  EXPECT_TRUE(FileExists(dir + L"\\OndrelTray.exe.started.txt")) << "the install was cut off";
  CleanProfile();
}

TEST(WindowInstallEndToEnd, AnInstalledProductIsUpdatedWithoutAskingAndANewerOneIsLeftAlone) {
  Points points = LayOutInstallPage();
  ASSERT_GE(points.exitNewer.x, 0);
  CleanProfile();
  HANDLE silent = StartProgram(kSetupExe, L"--silent");
  ASSERT_NE(silent, nullptr);
  ASSERT_EQ(WaitForExit(silent, 120000), 0u);
  CloseHandle(silent);
  std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  std::wstring started = dir + L"\\OndrelTray.exe.started.txt";
  ASSERT_TRUE(FileExists(dir + L"\\OndrelTray.exe"));
  DeleteFileW(started.c_str());

  // The tray program is in the install folder: the window installs at once, as an update, and
  // asks for no file association.
  HANDLE update = StartProgram(kSetupExe, L"");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(WaitForExit(update, 120000), 0u);
  CloseHandle(update);
  std::string line = ReadFileBytes(started);
  EXPECT_NE(line.find("/update"), std::string::npos) << line;
  EXPECT_EQ(line.find("/assoc"), std::string::npos) << line;

  // A newer installed version: the window offers only to leave.
  DeleteFileW(started.c_str());
  SHSetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel",
              L"DisplayVersion", REG_SZ, L"99.0.0.0", sizeof(L"99.0.0.0"));
  HANDLE newer = StartProgram(kSetupExe, L"");
  ASSERT_NE(newer, nullptr);
  HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ClickAt(window, points.exitNewer);
  EXPECT_EQ(WaitForExit(newer, 60000), 0u);
  CloseHandle(newer);
  EXPECT_FALSE(FileExists(started)) << "a newer product was installed over";
  CleanProfile();
}

}  // namespace
