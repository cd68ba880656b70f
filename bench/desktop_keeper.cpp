// Keeps one hidden window open in a Wine prefix until it is ended, so Wine's desktop process stays up
// between a benchmark's runs instead of starting (and stalling about 10 s) inside one of them.
// Prints "holding" once the window exists.
#include <windows.h>

#include <cstdio>

int wmain() {
  HWND keeper = CreateWindowExW(WS_EX_TOOLWINDOW, L"STATIC", L"ondrel-bench-keeper", WS_POPUP, 0, 0, 1, 1,
                                nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (keeper == nullptr) return 1;
  std::printf("holding\n");
  std::fflush(stdout);
  MSG msg;
  while (GetMessageW(&msg, nullptr, 0, 0) > 0) DispatchMessageW(&msg);
  return 0;
}
