#include "ui/kit/kit_log.h"

#include <windows.h>

#include <cstdarg>
#include <cwchar>

#include "util/logger.h"
#include "util/product_names.h"

namespace ui {

void KitLog(const wchar_t* format, ...) {
  constexpr wchar_t kPrefix[] = L"[ui kit] ";
  constexpr int kPrefixChars = sizeof(kPrefix) / sizeof(kPrefix[0]) - 1;
  constexpr int kLineChars = 1024;
  wchar_t line[kLineChars];
  wcscpy(line, kPrefix);
  // Room for the message, CR LF and the terminator; an overlong message is cut.
  const int room = kLineChars - kPrefixChars - 3;
  va_list args;
  va_start(args, format);
  int n = _vsnwprintf(line + kPrefixChars, room, format, args);
  va_end(args);
  if (n < 0 || n > room) n = room;
  line[kPrefixChars + n] = L'\0';
  // The setup's log gets the message under the kit's own tag (it adds the time and the line end).
  if (CxLogger* log = GetLogger()) log->Log(product::kUiKitLogTag, L"%ls", line + kPrefixChars);
  wcscpy(line + kPrefixChars + n, L"\r\n");
  OutputDebugStringW(line);
}

}  // namespace ui
