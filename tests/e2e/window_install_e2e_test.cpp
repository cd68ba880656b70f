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
#include "tests/e2e/e2e_support.h"
#include "tests/install/engine_test_support.h"
#include "tests/ui/ui_test_support.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"
#include <test_paths.h>

using namespace enginetest;
using e2e::shellFolder;

namespace {

const std::wstring kSetupExe = ONDREL_SETUP_BIN_WIN L"\\OndrelSetup.exe";

void CleanProfile() {
  e2e::deleteProductKeys();
  TempDir::removeTree(shellFolder(CSIDL_APPDATA) + L"\\Ondrel");
  TempDir::removeTree(shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel");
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
  ui_test::ScratchRegistry registry;
  setSetupHost(&SetupAppHost());
  SetupApp::Instance().SetReportEnabled(false);
  ui_test::StartKitForTest(100);
  EXPECT_TRUE(createSetupWindow());
  HWND h = FindWindowW(product::kSetupWndClassName, nullptr);
  if (ui::Window* w = h ? ui::Window::FromHWND(h) : nullptr) {
    p.agree = ui_test::CenterOf(w, L"cb_agree");
    p.install = ui_test::CenterOf(w, L"btn_inst");
    if (auto* pages = dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))) pages->SelectItem(L"vb_noinst");
    p.exitNewer = ui_test::CenterOf(w, L"btn_instexit");
    DestroyWindow(h);
  }
  ui_test::Pump();
  ui::StopKit();
  return p;
}

void ClickAt(HWND hwnd, POINT pt) {
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  DWORD_PTR ignored = 0;
  for (UINT msg : {static_cast<UINT>(WM_MOUSEMOVE), static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_LBUTTONUP)}) {
    SendMessageTimeoutW(hwnd, msg, msg == WM_LBUTTONDOWN ? MK_LBUTTON : 0, lp, SMTO_ABORTIFHUNG, 5000, &ignored);
  }
}

DWORD WaitExit(HANDLE process, DWORD ms) {
  DWORD code = 0xFFFFFFFF;
  if (WaitForSingleObject(process, ms) == WAIT_OBJECT_0) GetExitCodeProcess(process, &code);
  return code;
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

  HANDLE first = startProgram(kSetupExe, L"");
  ASSERT_NE(first, nullptr);
  HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr) << "the setup window did not open";
  EXPECT_TRUE(IsWindowVisible(window));

  // A second start while the window is open: it brings the (minimised) window back and ends.
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  HANDLE second = startProgram(kSetupExe, L"");
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(WaitExit(second, 60000), 0u);
  CloseHandle(second);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  EXPECT_EQ(FindWindowW(product::kSetupWndClassName, nullptr), window);

  // Install without the agreement does nothing; with it, the install runs and the window closes.
  ClickAt(window, points.install);
  EXPECT_TRUE(IsWindow(window));
  ClickAt(window, points.agree);
  ClickAt(window, points.install);
  EXPECT_EQ(WaitExit(first, 120000), 0u) << "the setup did not end";
  CloseHandle(first);
  EXPECT_FALSE(IsWindow(window));

  std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  EXPECT_TRUE(fileExists(dir + L"\\Ondrel.exe"));
  std::string line;
  HANDLE f = CreateFileW((dir + L"\\OndrelTray.exe.started.txt").c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f != INVALID_HANDLE_VALUE) {
    char buf[4096];
    DWORD got = 0;
    if (ReadFile(f, buf, sizeof(buf), &got, nullptr)) line.assign(buf, got);
    CloseHandle(f);
  }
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
  HANDLE setup = startProgram(kSetupExe, L"");
  ASSERT_NE(setup, nullptr);
  HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ClickAt(window, points.agree);
  ClickAt(window, points.install);
  // The install waits a second before it writes anything: the window closes well before the end.
  PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  EXPECT_EQ(WaitExit(setup, 120000), 0u);
  CloseHandle(setup);
  std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  EXPECT_TRUE(fileExists(dir + L"\\Ondrel.exe"));
  EXPECT_TRUE(fileExists(dir + L"\\OndrelTray.exe.started.txt")) << "the install was cut off";
  CleanProfile();
}

std::string ReadAll(const std::wstring& path) {
  std::string text;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return text;
  char buf[4096];
  DWORD got = 0;
  while (ReadFile(f, buf, sizeof(buf), &got, nullptr) && got > 0) text.append(buf, got);
  CloseHandle(f);
  return text;
}

TEST(WindowInstallEndToEnd, AnInstalledProductIsUpdatedWithoutAskingAndANewerOneIsLeftAlone) {
  Points points = LayOutInstallPage();
  ASSERT_GE(points.exitNewer.x, 0);
  CleanProfile();
  HANDLE silent = startProgram(kSetupExe, L"--silent");
  ASSERT_NE(silent, nullptr);
  ASSERT_EQ(WaitExit(silent, 120000), 0u);
  CloseHandle(silent);
  std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  std::wstring started = dir + L"\\OndrelTray.exe.started.txt";
  ASSERT_TRUE(fileExists(dir + L"\\OndrelTray.exe"));
  DeleteFileW(started.c_str());

  // The tray program is in the install folder: the window installs at once, as an update, and
  // asks for no file association.
  HANDLE update = startProgram(kSetupExe, L"");
  ASSERT_NE(update, nullptr);
  EXPECT_EQ(WaitExit(update, 120000), 0u);
  CloseHandle(update);
  std::string line = ReadAll(started);
  EXPECT_NE(line.find("/update"), std::string::npos) << line;
  EXPECT_EQ(line.find("/assoc"), std::string::npos) << line;

  // A newer installed version: the window offers only to leave.
  DeleteFileW(started.c_str());
  SHSetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel", L"DisplayVersion",
              REG_SZ, L"99.0.0.0", sizeof(L"99.0.0.0"));
  HANDLE newer = startProgram(kSetupExe, L"");
  ASSERT_NE(newer, nullptr);
  HWND window = WaitForWindow();
  ASSERT_NE(window, nullptr);
  ClickAt(window, points.exitNewer);
  EXPECT_EQ(WaitExit(newer, 60000), 0u);
  CloseHandle(newer);
  EXPECT_FALSE(fileExists(started)) << "a newer product was installed over";
  CleanProfile();
}

}  // namespace
