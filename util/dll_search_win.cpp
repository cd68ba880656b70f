#include "util/dll_search.h"

#include <windows.h>
#include <delayimp.h>

#include <build_settings.h>

#include "util/system_info_win.h"
#include "util/handles_win.h"

namespace {

// One of kernel32's search functions, which Windows XP and a Windows 7 without its loader update
// lack. A test build made with ONDREL_DLL_SEARCH_TEST_WITHOUT_FLAGS finds none, as on those systems.
template <typename Fn>
Fn LookupSearchFunction(const char* name) {
#if ONDREL_DLL_SEARCH_TEST_WITHOUT_FLAGS
  (void)name;
  return nullptr;
#else
  return LookupProc<Fn>(GetModuleHandleW(L"kernel32.dll"), name);
#endif
}

// The runtime's delay-load helper asks this before it loads a delay-loaded DLL. The answer is the
// system folder's copy. When there is none, the helper must not go on to its own LoadLibraryA of
// the bare name, which searches the setup's folder first where the search cannot be restricted:
// the answer is then this executable, which exports nothing, so the call fails as a missing
// import would.
FARPROC WINAPI NotifyDelayLoad(unsigned notification, PDelayLoadInfo info) {
  if (notification != dliNotePreLoadLibrary || !info || !info->szDll) return nullptr;
  HMODULE module = nullptr;
  wchar_t name[MAX_PATH];
  if (MultiByteToWideChar(CP_ACP, 0, info->szDll, -1, name, MAX_PATH) > 0) module = LoadSystemLibrary(name);
  return reinterpret_cast<FARPROC>(module ? module : GetModuleHandleW(nullptr));
}

}  // namespace

// Declared by <delayimp.h>; the link marks it undefined so that this definition is the one used.
PfnDliHook __pfnDliNotifyHook2 = NotifyDelayLoad;

bool HasDllSearchFlags() {
  // Set once; a race only computes the same answer twice.
  using AddDllDirectoryFn = void*(WINAPI*)(const wchar_t*);
  static const bool has = LookupSearchFunction<AddDllDirectoryFn>("AddDllDirectory") != nullptr;
  return has;
}

void RestrictDllSearchToSystemFolder() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto restrict = LookupSearchFunction<SetDefaultDllDirectoriesFn>("SetDefaultDllDirectories");
  if (restrict) restrict(LOAD_LIBRARY_SEARCH_SYSTEM32);
}

// Each list holds the DLLs that the later ones load, first.
void PreloadCommonControlsLibraries() {
  for (const wchar_t* name : {L"dwmapi.dll", L"uxtheme.dll"}) LoadSystemLibrary(name);
}

void PreloadDrawingLibraries() {
  for (const wchar_t* name : {L"propsys.dll", L"windowscodecs.dll"}) LoadSystemLibrary(name);
}

void PreloadFolderPickerLibraries() {
  // Once: the picker may be opened again and again.
  static const HMODULE msimg32 = LoadSystemLibrary(L"msimg32.dll");
  (void)msimg32;
}

void PreloadSecureConnectionLibraries() {
  // Once: every request of the statistics client comes here.
  static const bool loaded = [] {
    // secur32 loads its security packages by bare name as the process searches: from the setup's
    // folder first only where that search is not restricted.
    if (!HasDllSearchFlags()) {
      for (const wchar_t* name : {L"kerberos.dll", L"msv1_0.dll", L"schannel.dll"}) LoadSystemLibrary(name);
    }
    // WinINet resolves its delay imports of these by bare name outside the restriction too; loaded
    // here by full path, they are found in memory.
    for (const wchar_t* name : {L"bcrypt.dll", L"crypt32.dll", L"secur32.dll"}) LoadSystemLibrary(name);
    return true;
  }();
  (void)loaded;
}
