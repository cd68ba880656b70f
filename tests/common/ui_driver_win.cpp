#include "tests/common/ui_driver_win.h"

#include <gtest/gtest.h>

#include "ui/kit/kit_controls_win.h"

namespace test_support {
namespace {
int g_quits = 0;
}

std::wstring SkinZipPath() { return ONDREL_SKIN_ZIP_WIN; }

void StartKitForTest(int percent) {
  ui::StopKit();
  ASSERT_TRUE(ui::OpenSkinZipFile(SkinZipPath(), ""));
  ASSERT_TRUE(ui::StartKit(L"resources\\", nullptr, false, L"themes\\default", L"lang\\zh-CN"));
  ui::SetDpiPercentForTesting(percent);
  ui::SetShowWithoutActivationForTesting(true);
}

void Pump() {
  // Two rounds: handlers post follow-up messages (redraws, WM_CLOSE) that must run too.
  for (int round = 0; round < 4; ++round) {
    MSG msg;
    bool any = false;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      any = true;
      if (msg.message == WM_QUIT) {
        ++g_quits;
        continue;
      }
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    if (!any) break;
  }
}

int QuitCount() { return g_quits; }

POINT CenterOf(ui::Window* window, const std::wstring& controlName) {
  window->Relayout();
  ui::Control* c = window->FindControl(controlName);
  EXPECT_NE(c, nullptr) << "no control " << std::string(controlName.begin(), controlName.end());
  if (c == nullptr) return POINT{-1, -1};
  RECT r = c->GetPos();
  return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

void ClickAt(HWND hwnd, POINT pt) {
  LPARAM lp = MAKELPARAM(pt.x, pt.y);
  SendMessageW(hwnd, WM_MOUSEMOVE, 0, lp);
  SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  SendMessageW(hwnd, WM_LBUTTONUP, 0, lp);
  Pump();
}

void Click(ui::Window* window, const std::wstring& controlName) {
  ClickAt(window->GetHWND(), CenterOf(window, controlName));
}

std::wstring TextOf(ui::Window* window, const std::wstring& controlName) {
  ui::Control* c = window->FindControl(controlName);
  return c ? c->GetText() : L"<missing>";
}

}  // namespace test_support
