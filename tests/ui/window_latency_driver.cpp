// Times how long the setup window takes to appear, and how long it keeps its UI thread busy after a
// click on the agreement box and after a hover onto the install button (bench/window-latency.sh runs
// it). The window is the real one, built from the skin archive at the display's scale (the prefix's
// LogPixels), on a scratch registry with reports off. Input arrives as the mouse messages the window
// gets from the system; the time runs from the first message until the thread's queue is empty
// again, so it includes the redraw and the update of the layered window. Run under Wine with an X
// display:
//   ui_window_latency_driver.exe SKIN_ZIP ROUNDS     prints "shown T" (the system time, in ms since
//                                                    1970, when the window has been shown: the
//                                                    benchmark takes the start of the process from
//                                                    it), "percent P", then once per round
//                                                    "click MS", "hover MS" and "made N" (images
//                                                    decoded, parts scaled, fills and text masks
//                                                    rendered by the kit so far)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/setup_app.h"
#include "install/setup_helper.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/ui_driver_win.h"
#include "ui/kit/kit_render_win.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"

namespace {

double Milliseconds(const LARGE_INTEGER& from, const LARGE_INTEGER& to) {
  static LARGE_INTEGER frequency = [] {
    LARGE_INTEGER f;
    QueryPerformanceFrequency(&f);
    return f;
  }();
  return static_cast<double>(to.QuadPart - from.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Runs the messages, then every message they queued (the kit's redraw), until the queue is empty.
void Settle() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The system time in milliseconds since 1970, as the shell's clock gives it.
double UnixMilliseconds() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  ULARGE_INTEGER t;
  t.LowPart = now.dwLowDateTime;
  t.HighPart = now.dwHighDateTime;
  constexpr unsigned long long kFrom1601To1970 = 116444736000000000ULL;  // in 100 ns
  return static_cast<double>(t.QuadPart - kFrom1601To1970) / 10000.0;
}

void Send(HWND hwnd, UINT message, WPARAM wParam, POINT pt) {
  SendMessageW(hwnd, message, wParam, MAKELPARAM(pt.x, pt.y));
  Settle();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ui_window_latency_driver SKIN_ZIP ROUNDS\n");
    return 2;
  }
  const int rounds = _wtoi(argv[2]);
  test_support::ScratchRegistry registry;
  SetupApp::Instance().SetReportEnabled(false);
  ui::StopKit();
  // As the setup starts its kit: DPI adaptation on, so the prefix's LogPixels sets the scale.
  if (!ui::OpenSkinZipFile(argv[1], "") ||
      !ui::StartKit(L"resources\\", nullptr, true, L"themes\\default", L"lang\\zh-CN")) {
    std::fprintf(stderr, "the skin archive does not load\n");
    return 1;
  }
  ui::SetShowWithoutActivationForTesting(true);
  if (!createSetupWindow()) return 1;
  // Shown: the window's pixels have gone to the layered window and it is mapped.
  const double shown = UnixMilliseconds();
  HWND hwnd = FindWindowW(product::kSetupWndClassName, nullptr);
  auto* wnd = dynamic_cast<SetupWnd*>(ui::Window::FromHWND(hwnd));
  if (wnd == nullptr) return 1;
  Settle();
  std::printf("shown %.1f\n", shown);
  std::printf("percent %d\n", ui::DpiPercent());

  const POINT agree = test_support::CenterOf(wnd, L"cb_agree");
  const POINT install = test_support::CenterOf(wnd, L"btn_inst");
  const POINT idle = test_support::CenterOf(wnd, L"ct_logo");  // over no clickable control
  for (int i = 0; i < rounds; ++i) {
    LARGE_INTEGER t0, t1;
    // A click on the agreement box, the pointer already on it: the press and the release, each
    // with the redraw it causes, as a person's click (with time between the two) would.
    Send(hwnd, WM_MOUSEMOVE, 0, agree);
    QueryPerformanceCounter(&t0);
    Send(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, agree);
    Send(hwnd, WM_LBUTTONUP, 0, agree);
    QueryPerformanceCounter(&t1);
    std::printf("click %.2f\n", Milliseconds(t0, t1));

    // The pointer comes onto the install button from a place with no control.
    Send(hwnd, WM_MOUSEMOVE, 0, idle);
    QueryPerformanceCounter(&t0);
    Send(hwnd, WM_MOUSEMOVE, 0, install);
    QueryPerformanceCounter(&t1);
    std::printf("hover %.2f\n", Milliseconds(t0, t1));
    Send(hwnd, WM_MOUSEMOVE, 0, idle);
    // What the kit had to decode, scale or render so far; constant after the first round.
    ui::RenderWork w = ui::RenderWorkForTesting();
    std::printf("made %u\n", w.imagesDecoded + w.partsMade + w.fillsMade + w.textMasks);
    std::fflush(stdout);
  }
  DestroyWindow(hwnd);
  Settle();
  ui::StopKit();
  return 0;
}
