// A stand-in planted beside the setup under the name of a system DLL. Loaded into a process, it
// leaves "<its own path>.loaded" holding that process's executable path and ends the process at
// once with kPlantedMarkerExit: a load is seen, and ends the run quickly, also where the process
// would have failed on the functions the stand-in lacks.
#include <windows.h>

#include "planted_marker.h"

BOOL WINAPI DllMain(HINSTANCE self, DWORD reason, LPVOID) {
  if (reason != DLL_PROCESS_ATTACH) return TRUE;
  wchar_t record[MAX_PATH + 8] = {};
  const DWORD n = GetModuleFileNameW(self, record, MAX_PATH);
  if (n > 0 && n < MAX_PATH) {
    lstrcatW(record, L".loaded");
    wchar_t host[MAX_PATH] = {};
    const DWORD hostLength = GetModuleFileNameW(nullptr, host, MAX_PATH);
    HANDLE f = CreateFileW(record, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (f != INVALID_HANDLE_VALUE) {
      DWORD written = 0;
      WriteFile(f, host, hostLength * sizeof(wchar_t), &written, nullptr);
      CloseHandle(f);
    }
  }
  TerminateProcess(GetCurrentProcess(), kPlantedMarkerExit);
  return FALSE;
}
