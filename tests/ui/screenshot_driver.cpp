// Puts the setup window (built from the skin archive, on a scratch registry) into one state at one
// scale and writes what it shows, with any message box over it, onto a light backdrop as raw 32-bit
// BGRA (tools/screenshots.sh turns it into a PNG). Run under Wine with an X display:
//   ui_screenshot_driver.exe SKIN_ZIP PERCENT STATE OUT_RAW
// STATE: install, expanded, tip, progress, error. Prints "WIDTH HEIGHT" of the image.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/setup_app.h"
#include "install/setup_helper.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/ui_driver_win.h"
#include "ui/message_wnd_win.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"

namespace {

constexpr uint32_t kBackdrop = 0xFFEEF1F4u;
constexpr int kMargin = 24;

void Composite(std::vector<uint32_t>& dst, int dw, int dh, const ui::Window* w, int x0, int y0) {
  const uint32_t* src = w->Pixels();
  SIZE s = w->PixelSize();
  for (int y = 0; y < s.cy; ++y) {
    for (int x = 0; x < s.cx; ++x) {
      int dx = x0 + x, dy = y0 + y;
      if (dx < 0 || dy < 0 || dx >= dw || dy >= dh) continue;
      uint32_t p = src[y * s.cx + x], a = p >> 24, inv = 255 - a;
      uint32_t& d = dst[dy * dw + dx];
      uint32_t out = 0xFF000000u;
      for (int sh = 0; sh < 24; sh += 8) {
        uint32_t v = ((p >> sh) & 0xFF) + (((d >> sh) & 0xFF) * inv + 127) / 255;
        out |= (v > 255 ? 255 : v) << sh;
      }
      d = out;
    }
  }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: ui_screenshot_driver SKIN_ZIP PERCENT STATE OUT_RAW\n");
    return 2;
  }
  std::wstring state = argv[3];
  test_support::ScratchRegistry registry;
  setSetupHost(&SetupAppHost());
  SetupApp::Instance().SetReportEnabled(false);
  ui::StopKit();
  if (!ui::OpenSkinZipFile(argv[1], "") ||
      !ui::StartKit(L"resources\\", nullptr, false, L"themes\\default", L"lang\\zh-CN")) {
    std::fprintf(stderr, "the skin archive does not load\n");
    return 1;
  }
  ui::SetDpiPercentForTesting(_wtoi(argv[2]));
  ui::SetShowWithoutActivationForTesting(true);
  if (!createSetupWindow()) return 1;
  HWND hwnd = FindWindowW(product::kSetupWndClassName, nullptr);
  auto* wnd = dynamic_cast<SetupWnd*>(ui::Window::FromHWND(hwnd));
  if (wnd == nullptr) return 1;
  test_support::Pump();

  if (state == L"expanded") {
    test_support::Click(wnd, L"btn_expand");
  } else if (state == L"tip") {
    test_support::Click(wnd, L"btn_expand");
    test_support::Click(wnd, L"btn_inst");  // not agreed yet: the agreement tip
  } else if (state == L"progress" || state == L"error") {
    PostMessageW(hwnd, WM_INSTALL_STATUS, 0, INST_STATUS_STARTED);
    PostMessageW(hwnd, WM_INSTALL_PROGRESS, 0, 42);
    if (state == L"error") PostMessageW(hwnd, WM_INSTALL_STATUS, 0, INST_STATUS_ERROR_WRITE_FILE);
    test_support::Pump();
  } else if (state != L"install") {
    std::fprintf(stderr, "unknown state\n");
    return 2;
  }
  // The pointer is not really over the window: the system's leave message comes after a moment, and
  // the shot must not depend on whether it came yet (a button would show its hover colour or not).
  SendMessageW(hwnd, WM_MOUSELEAVE, 0, 0);
  test_support::Pump();
  wnd->Redraw();

  int margin = ui::Scale(kMargin);
  SIZE s = wnd->PixelSize();
  int w = s.cx + 2 * margin, h = s.cy + 2 * margin;
  std::vector<uint32_t> image(static_cast<size_t>(w) * h, kBackdrop);
  Composite(image, w, h, wnd, margin, margin);
  if (auto* box = ui::Window::FromHWND(FindWindowW(product::kMessageBoxClassName, nullptr))) {
    box->Redraw();
    RECT owner, own;
    GetWindowRect(hwnd, &owner);
    GetWindowRect(box->GetHWND(), &own);
    Composite(image, w, h, box, margin + own.left - owner.left, margin + own.top - owner.top);
  }
  FILE* out = _wfopen(argv[4], L"wb");
  if (out == nullptr) return 1;
  std::fwrite(image.data(), 4, image.size(), out);
  std::fclose(out);
  std::printf("%d %d\n", w, h);
  DestroyWindow(hwnd);
  test_support::Pump();
  ui::StopKit();
  return 0;
}
