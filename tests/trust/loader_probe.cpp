// Runs one trust-answer scenario in a fresh process (the loader's state is once per process):
//   trust_loader_probe <maker|preload|driver|signed|module> <fully qualified path>
// Exit code: 1 true, 0 false (module: 1 when loaded and both exports were called).
#include <windows.h>

#include <cwchar>

#include "trust/base_library_win.h"
#include "trust/trust_answers_win.h"

namespace {

bool Vouch() { return true; }

std::wstring BesideSelf(const wchar_t* name) {
  wchar_t self[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self, n);
  return path.substr(0, path.find_last_of(L'\\') + 1) + name;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  const wchar_t* path = argv[2];
  if (mode == L"maker") return IsMakerSignedFile(path) ? 1 : 0;
  if (mode == L"preload") {
    if (!LoadLibraryW(BesideSelf(L"TavrinBase.dll").c_str())) return 3;
    return IsMakerSignedFile(path) ? 1 : 0;
  }
  if (mode == L"driver") {
    SetSelfProtectionQueryForTesting(&Vouch);
    return IsMakerSignedFile(path) ? 1 : 0;
  }
  if (mode == L"signed") return IsSignedFile(path) ? 1 : 0;
  if (mode == L"module") {
    HMODULE m = LoadMakerSignedModule(path);
    if (m == nullptr) return 0;
    auto init = reinterpret_cast<int(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(m, "Initialize")));
    auto exiting =
        reinterpret_cast<void(__cdecl*)()>(reinterpret_cast<void*>(GetProcAddress(m, "OnExiting")));
    if (init == nullptr || exiting == nullptr) return 4;
    init();
    exiting();
    return 1;
  }
  return 2;
}
