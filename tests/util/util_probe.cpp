// Helper program of the utility tests: runs one utility in a process of its own (the logger and
// the caches are process-wide) and writes what it found to a file.
//   util_probe log OUT COUNT TAG MESSAGE-LENGTH   logs COUNT lines under TAG
//   util_probe logtogether OUT COUNT TAG MESSAGE-LENGTH READY GO
//                                                  the same, once the logger is made, the
//                                                  semaphore READY released and the event GO set
//   util_probe setup OUT                           writes its own path, folder and version
//   util_probe suite OUT                           writes GetSuiteDir()
//   util_probe os OUT                              writes name|code|is64|filled|at least Vista
//                                                  |IsVistaOrLater
//   util_probe sleep OUT                           writes its command line, then waits to be stopped
//   util_probe browse OUT                          opens the folder picker, cancels it, writes the
//                                                  answer between brackets and " cancelled"
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "util/handles_win.h"
#include "util/installer_api_win.h"
#include "util/logger.h"
#include "util/product_state_win.h"
#include "util/system_info_win.h"

namespace {

void WriteText(const wchar_t* path, const std::wstring& text) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &n, nullptr);
  CloseHandle(f);
}

// Cancels every dialog this process shows until told to stop.
volatile LONG g_stopCancelling = 0;
volatile LONG g_cancelled = 0;

BOOL CALLBACK CancelDialog(HWND window, LPARAM) {
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  wchar_t cls[64] = {};
  GetClassNameW(window, cls, 64);
  if (process == GetCurrentProcessId() && IsWindowVisible(window) && wcscmp(cls, L"#32770") == 0)
    if (PostMessageW(window, WM_COMMAND, IDCANCEL, 0)) InterlockedExchange(&g_cancelled, 1);
  return TRUE;
}

unsigned __stdcall CancelLoop(void*) {
  while (!g_stopCancelling) {
    EnumWindows(CancelDialog, 0);
    Sleep(50);
  }
  return 0;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  const wchar_t* out = argv[2];
  const bool together = command == L"logtogether" && argc >= 8;
  if ((command == L"log" && argc >= 6) || together) {
    const int count = _wtoi(argv[3]);
    const std::wstring message(static_cast<size_t>(_wtoi(argv[5])), L'm');
    if (together) {
      // Every writer starts its lines at the same moment, its log file already open.
      GetLogger();
      UniqueHandle ready(OpenSemaphoreW(SEMAPHORE_MODIFY_STATE, FALSE, argv[6]));
      UniqueHandle go(OpenEventW(SYNCHRONIZE, FALSE, argv[7]));
      if (!ready || !go || !ReleaseSemaphore(ready.get(), 1, nullptr)) return 3;
      if (WaitForSingleObject(go.get(), 60000) != WAIT_OBJECT_0) return 4;
    }
    for (int i = 0; i < count; ++i) {
      if (CxLogger* log = GetLogger()) log->Log(argv[4], L"%d %s", i, message.c_str());
    }
    CxLogger* log = GetLogger();
    WriteText(out,
              log ? std::to_wstring(log->ToFile()) + L"|" + std::to_wstring(log->ToDebugger()) : L"none");
    return 0;
  }
  if (command == L"setup") {
    WriteText(out, L"[" + GetSetupPath() + L"][" + GetSetupDir(L"x.dll") + L"][" + GetSetupVersion() + L"][" +
                       ResolveModulePath(L"x.dll") + L"]");
    return 0;
  }
  if (command == L"suite") {
    WriteText(out, GetSuiteDir() + L"|" + GetSuiteDir(L"Utils\\ModuleUpdate.exe"));
    return 0;
  }
  if (command == L"os") {
    GetOsInfo();
    const OsInfo& info = GetOsInfoRecord();
    WriteText(out, info.name + L"|" + std::to_wstring(info.code) + L"|" + std::to_wstring(info.is64) + L"|" +
                       std::to_wstring(info.filled) + L"|" + std::to_wstring(IsOsAtLeast(OS_CODE_VISTA)) +
                       L"|" + std::to_wstring(IsVistaOrLater()));
    return 0;
  }
  if (command == L"browse") {
    CoInitialize(nullptr);
    HANDLE canceller =
        CreateThread(nullptr, 0, reinterpret_cast<LPTHREAD_START_ROUTINE>(CancelLoop), nullptr, 0, nullptr);
    const std::wstring chosen = BrowseForFolder(nullptr, CSIDL_RECENT);
    InterlockedExchange(&g_stopCancelling, 1);
    WaitForSingleObject(canceller, 5000);
    CloseHandle(canceller);
    WriteText(out, L"[" + chosen + L"]" + (g_cancelled ? L" cancelled" : L""));
    CoUninitialize();
    return 0;
  }
  if (command == L"sleep") {
    WriteText(out, GetCommandLineW());
    Sleep(60000);
    return 0;
  }
  return 2;
}
