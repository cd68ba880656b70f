#include "ui/kit_log.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

namespace ui {

void KitLog(const wchar_t* format, ...) {
  wchar_t line[1024];
  int prefix = 10;
  wcscpy(line, L"[ui kit] ");
  prefix = static_cast<int>(wcslen(line));
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(line + prefix, 1024 - prefix - 3, format, args);
  va_end(args);
  if (n < 0) n = 1024 - prefix - 3;
  wcscpy(line + prefix + n, L"\r\n");
  OutputDebugStringW(line);
}

}  // namespace ui
