// Process entry: COM, the common controls and the module object around the run, and the maker's
// crash-report module hooked in before it and out after it.
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <string>

#include "app/app_module_win.h"
#include "app/setup_app.h"
#include "trust/trust_answers_win.h"
#include "util/dll_search.h"
#include "util/system_info_win.h"
#include "util/handles_win.h"

namespace {

using CrashReportExport = void(__cdecl*)();

void HookCrashReport() {
  std::wstring path = ResolveModulePath(L"CrashReport.dll");
  if (path.empty()) return;
  // Checked and loaded while the file is held against writes: the module loaded is the one checked.
  HMODULE module = LoadMakerSignedModule(path.c_str());
  if (!module) return;
  auto initialize = reinterpret_cast<CrashReportExport>(GetProcAddress(module, "Initialize"));
  if (initialize) initialize();
  // The module stays loaded until the process ends.
}

void UnhookCrashReport() {
  HMODULE module = GetModuleHandleW(L"CrashReport.dll");
  if (!module) return;
  auto onExiting = reinterpret_cast<CrashReportExport>(GetProcAddress(module, "OnExiting"));
  if (onExiting) onExiting();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  // Before anything can load a DLL: the setup is started from the download folder.
  RestrictDllSearchToSystemFolder();
  PreloadCommonControlsLibraries();

  // Left after the module object is terminated, whatever the entry answered.
  ScopedComApartment com(COINIT_APARTMENTTHREADED, ScopedComApartment::kLeaveAlways);
  DefWindowProcW(nullptr, 0, 0, 0);
  INITCOMMONCONTROLSEX controls = {sizeof(controls), ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  AppModule::Instance().Init(instance);
  HookCrashReport();

  int result = SetupApp::Instance().Run();

  UnhookCrashReport();
  AppModule::Instance().Term();
  com.reset();
  return result;
}
