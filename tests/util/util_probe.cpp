// Helper program of the utility tests: runs one utility in a process of its own (the logger and
// the caches are process-wide) and writes what it found to a file.
//   util_probe log OUT COUNT TAG MESSAGE-LENGTH   logs COUNT lines under TAG
//   util_probe suite OUT                           writes GetSuiteDir()
//   util_probe os OUT                              writes name|code|is64|filled of OsInfo
//   util_probe sleep OUT                           writes its command line, then waits to be stopped
#include <windows.h>

#include <cstdlib>
#include <string>

#include "util/logger.h"
#include "util/system_info.h"

namespace {

void WriteText(const wchar_t* path, const std::wstring& text) {
  HANDLE f = CreateFileW(path, GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return;
  DWORD n = 0;
  WriteFile(f, text.data(), static_cast<DWORD>(text.size() * sizeof(wchar_t)), &n, nullptr);
  CloseHandle(f);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  const std::wstring command = argv[1];
  const wchar_t* out = argv[2];
  if (command == L"log" && argc >= 6) {
    const int count = _wtoi(argv[3]);
    const std::wstring message(static_cast<size_t>(_wtoi(argv[5])), L'm');
    for (int i = 0; i < count; ++i) {
      if (CxLogger* log = GetLogger()) log->Log(argv[4], L"%d %s", i, message.c_str());
    }
    CxLogger* log = GetLogger();
    WriteText(out, log ? std::to_wstring(log->ToFile()) + L"|" + std::to_wstring(log->ToDebugger())
                       : L"none");
    return 0;
  }
  if (command == L"suite") {
    WriteText(out, GetSuiteDir() + L"|" + GetSuiteDir(L"Utils\\ModuleUpdate.exe"));
    return 0;
  }
  if (command == L"os") {
    GetOsInfo();
    const OsInfo& info = GetOsInfoRecord();
    WriteText(out, info.name + L"|" + std::to_wstring(info.code) + L"|" +
                       std::to_wstring(info.is64) + L"|" + std::to_wstring(info.filled) + L"|" +
                       std::to_wstring(IsOsAtLeast(OS_CODE_VISTA)));
    return 0;
  }
  if (command == L"sleep") {
    WriteText(out, GetCommandLineW());
    Sleep(60000);
    return 0;
  }
  return 2;
}
