#include "util/dll_search.h"

#include <windows.h>
#include <delayimp.h>

#include "util/system_info_win.h"
#include "util/handles_win.h"

namespace {

constexpr DWORD kSearchSystem32 = 0x800;  // LOAD_LIBRARY_SEARCH_SYSTEM32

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

void RestrictDllSearchToSystemFolder() {
  using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
  auto restrict =
      LookupProc<SetDefaultDllDirectoriesFn>(GetModuleHandleW(L"kernel32.dll"), "SetDefaultDllDirectories");
  if (restrict) restrict(kSearchSystem32);
}

// Each list holds the DLLs that the later ones load, first.
void PreloadCommonControlsLibraries() {
  for (const wchar_t* name : {L"dwmapi.dll", L"uxtheme.dll"}) LoadSystemLibrary(name);
}

void PreloadDrawingLibraries() {
  for (const wchar_t* name : {L"propsys.dll", L"windowscodecs.dll"}) LoadSystemLibrary(name);
}
