#include "util/log_format.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>

#include "util/heap_string.h"
#include "util/path_rules.h"
#include "util/unique_resource.h"
#include "util/utf8.h"

bool LogTagPasses(const std::wstring& filter, const wchar_t* tag) {
  if (filter.empty()) return true;
  return tag && wcsstr(filter.c_str(), tag) != nullptr;
}

size_t FormatLogMessage(wchar_t* out, const wchar_t* format, va_list args) {
  out[0] = L'\0';
  if (!format) return 0;
#ifdef _WIN32
  va_list copy;
  va_copy(copy, args);
  // Room for kLogMessageMax characters; an overflow or an exact fit leaves no terminator.
  int written = _vsnwprintf(out, kLogMessageMax, format, copy);
  va_end(copy);
  if (written < 0 || static_cast<size_t>(written) >= kLogMessageMax) out[kLogMessageMax] = L'\0';
  return wcslen(out);
#else
  // glibc leaves the buffer unspecified on overflow, so format whole and cut.
  UniqueHeapString whole(FormatAllocV(format, args));
  if (!whole) return 0;
  size_t n = wcslen(whole.get());
  if (n > kLogMessageMax) n = kLogMessageMax;
  memcpy(out, whole.get(), n * sizeof(wchar_t));
  out[n] = L'\0';
  return n;
#endif
}

std::wstring BuildLogLine(const wchar_t* stamp, const wchar_t* tag, const wchar_t* message) {
  std::wstring line;
  line.reserve(WideLength(stamp) + WideLength(tag) + WideLength(message) + 6);
  if (stamp) line += stamp;
  line += L" [";
  if (tag) line += tag;
  line += L"] ";
  if (message) line += message;
  line += L"\r\n";
  for (wchar_t c : line) {
    if (c >= 0xD800 && c <= 0xDFFF) return EscapeUnpairedSurrogates(line);
  }
  return line;
}

std::wstring LogFileName(const std::wstring& exeName) { return exeName + L".log"; }

namespace {

bool IsPlainComponent(const wchar_t* component, size_t length) {
  if (length == 0) return true;  // doubled or final separators add nothing to the path
  if (component[0] == L'.' || EndsWithDotOrBlank(component, length)) return false;
  for (size_t i = 0; i < length;) {
    char32_t codePoint = 0;
    size_t units = 0;
    if (!DecodeWideStep(component + i, length - i, &codePoint, &units)) return false;
    if (units == 1 && IsRefusedNameChar(component[i])) return false;
    i += units;
  }
  return true;
}

}  // namespace

bool IsAcceptableLogDirName(const std::wstring& name) {
  if (!name.empty() && IsPathSeparator(name[0])) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    if (!IsPlainComponent(name.c_str() + start, i - start)) return false;
    start = i + 1;
  }
  return true;
}

std::wstring ChooseLogDirName(const std::wstring& configured, const std::wstring& exeName) {
  return IsAcceptableLogDirName(configured) ? configured : exeName;
}

std::wstring JoinLogFolder(const std::wstring& appData, const std::wstring& dirName) {
  return appData + L"\\" + dirName + L"\\Logs";
}

bool LiesBelowFolder(const std::wstring& folder, const std::wstring& path) {
  size_t length = folder.size();
  while (length > 0 && IsPathSeparator(folder[length - 1])) --length;
  if (length == 0 || path.size() <= length + 1 || !IsPathSeparator(path[length])) return false;
  for (size_t i = 0; i < length; ++i) {
    const bool same = IsPathSeparator(folder[i]) ? IsPathSeparator(path[i])
                                                 : UpcaseNameChar(folder[i]) == UpcaseNameChar(path[i]);
    if (!same) return false;
  }
  for (size_t i = length + 1; i < path.size(); ++i) {
    if (!IsPathSeparator(path[i])) return true;
  }
  return false;
}

std::wstring EscapeUnpairedSurrogates(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t codePoint = 0;
    size_t units = 0;
    if (DecodeWideStep(text.data() + i, text.size() - i, &codePoint, &units)) {
      out.append(text, i, units);
      i += units;
      continue;
    }
    static const wchar_t kHex[] = L"0123456789ABCDEF";
    const uint32_t unit = static_cast<uint32_t>(text[i]);
    int shift = 12;
    while (shift < 28 && (unit >> (shift + 4)) != 0) shift += 4;  // UTF-32 past U+10FFFF, outside Windows
    out += L"\\u";
    for (; shift >= 0; shift -= 4) out += kHex[(unit >> shift) & 0xF];
    ++i;
  }
  return out;
}
