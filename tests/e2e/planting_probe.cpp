// Helper program of the planting test, started from the folder with the planted DLLs.
//   planting_probe load NAME      loads the DLL by its bare name in the search order the process
//                                 starts with; exits 0 when it loaded, 1 when not. The control: a
//                                 marker beside this program is loaded this way (and ends it).
//   planting_probe delayed        does what the setup does before it uses system DLLs, except
//                                 restricting the search (which Windows XP cannot): the preloads;
//                                 then calls a function of every delay-loaded system DLL and exits
//                                 with the number of those DLLs that are not the system's own
//                                 copy, naming each on its output.
#include <winsock2.h>
#include <windows.h>
#include <commctrl.h>
#include <gdiplus.h>
#include <iphlpapi.h>
#include <lmapibuf.h>
#include <mmsystem.h>
#include <psapi.h>
#include <wincrypt.h>
#include <wininet.h>

#include <cstdio>
#include <cwchar>
#include <initializer_list>

#include "util/dll_search.h"

namespace {

void CallEveryDelayedDll() {
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);
  Gdiplus::DllExports::GdipFree(Gdiplus::DllExports::GdipAlloc(16));
  TRIVERTEX vertex[2] = {};
  GRADIENT_RECT rect = {0, 1};
  GradientFill(nullptr, vertex, 2, &rect, 1, GRADIENT_FILL_RECT_H);
  URL_COMPONENTSW parts = {};
  parts.dwStructSize = sizeof(parts);
  InternetCrackUrlW(L"https://127.0.0.1/x", 0, 0, &parts);
  DWORD interfaces = 0;
  GetNumberOfInterfaces(&interfaces);
  NetApiBufferFree(nullptr);
  wchar_t image[MAX_PATH];
  GetModuleFileNameExW(GetCurrentProcess(), nullptr, image, MAX_PATH);
  CertCloseStore(CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr), 0);
  WSAGetLastError();
  timeGetTime();
}

// The system folder's copy, or a side-by-side one (the common controls of an activation context).
bool IsSystemCopy(const wchar_t* path) {
  wchar_t system[MAX_PATH] = {}, windows[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(system, MAX_PATH);
  const UINT w = GetWindowsDirectoryW(windows, MAX_PATH);
  if (n > 0 && _wcsnicmp(path, system, n) == 0 && path[n] == L'\\') return true;
  return w > 0 && _wcsnicmp(path, windows, w) == 0 && _wcsnicmp(path + w, L"\\winsxs\\", 8) == 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc == 3 && wcscmp(argv[1], L"load") == 0) return LoadLibraryW(argv[2]) ? 0 : 1;
  if (argc == 2 && wcscmp(argv[1], L"delayed") == 0) {
    PreloadCommonControlsLibraries();
    PreloadDrawingLibraries();
    CallEveryDelayedDll();
    int foreign = 0;
    for (const wchar_t* name :
         {L"comctl32.dll", L"gdiplus.dll", L"msimg32.dll", L"wininet.dll", L"iphlpapi.dll", L"netapi32.dll",
          L"psapi.dll", L"crypt32.dll", L"ws2_32.dll", L"winmm.dll"}) {
      wchar_t path[MAX_PATH] = {};
      HMODULE module = GetModuleHandleW(name);
      if (module && GetModuleFileNameW(module, path, MAX_PATH) && IsSystemCopy(path)) continue;
      std::printf("%ls: %ls\n", name, module ? path : L"not loaded");
      ++foreign;
    }
    return foreign;
  }
  return 100;
}
