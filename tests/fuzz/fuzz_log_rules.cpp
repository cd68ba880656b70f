// The logger's rules under libFuzzer: the tag filter, the message cut, the line layout and its
// escaping of lone surrogates, and the "LogDirName" value of "xLogConfig.ini", which must never lead
// out of the application-data folder.
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "util/log_format.h"
#include "util/utf8.h"

namespace {

size_t Format(wchar_t* out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  const size_t n = FormatLogMessage(out, format, args);
  va_end(args);
  return n;
}

bool Separator(wchar_t c) { return c == L'\\' || c == L'/'; }

bool IsSurrogate(wchar_t c) { return c >= 0xD800 && c <= 0xDFFF; }
bool IsHigh(wchar_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool IsLow(wchar_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// A component joined as it stands must name itself: no leading dot (shell path functions climb on
// "..x"), no trailing dot or blank, only characters Windows keeps in a file name, no lone surrogate.
bool NamesItself(const std::wstring& component) {
  if (component.empty()) return true;
  if (component[0] == L'.' || component.back() == L'.' || component.back() == L' ') return false;
  for (size_t i = 0; i < component.size(); ++i) {
    const wchar_t c = component[i];
    if (c < 0x20 || std::wcschr(L"<>:\"|?*", c)) return false;
    if (IsHigh(c) && i + 1 < component.size() && IsLow(component[i + 1])) {
      ++i;
    } else if (IsSurrogate(c)) {
      return false;
    }
  }
  return true;
}

void CheckLogDirName(const std::wstring& configured) {
  const std::wstring exe = L"OndrelSetup.exe";
  const std::wstring chosen = ChooseLogDirName(configured, exe);
  if (chosen != configured && chosen != exe) abort();
  if (chosen == exe) return;
  if (!chosen.empty() && Separator(chosen[0])) abort();
  std::wstring component;
  for (size_t i = 0; i <= chosen.size(); ++i) {
    if (i == chosen.size() || Separator(chosen[i])) {
      if (!NamesItself(component)) abort();
      component.clear();
    } else {
      component += chosen[i];
    }
  }
  // Joined to a folder, a kept name lies below it.
  const std::wstring root = L"C:\\Users\\u\\AppData\\Roaming";
  const std::wstring folder = JoinLogFolder(root, chosen);
  if (folder.compare(0, root.size() + 1, root + L"\\") != 0 || !LiesBelowFolder(root, folder)) abort();
}

// Escaping leaves well-formed text as it is and makes every other text well-formed.
void CheckEscape(const std::wstring& text) {
  const std::wstring escaped = EscapeUnpairedSurrogates(text);
  if (IsWellFormedUtf16(text) != (escaped == text)) abort();
  if (!IsWellFormedUtf16(escaped)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes a character; the text is cut into filter, tag and message at the first two NULs.
  std::vector<std::wstring> parts(1);
  for (size_t i = 0; i + 1 < size; i += 2) {
    const wchar_t c = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    if (c == L'\0' && parts.size() < 3) {
      parts.emplace_back();
    } else if (c != L'\0') {
      parts.back() += c;
    }
  }
  parts.resize(3);
  const std::wstring& filter = parts[0];
  const std::wstring& tag = parts[1];
  const std::wstring& message = parts[2];

  if (LogTagPasses(filter, tag.c_str()) != (filter.empty() || filter.find(tag) != std::wstring::npos))
    abort();
  if (!filter.empty() && LogTagPasses(filter, nullptr)) abort();

  std::vector<wchar_t> out(kLogMessageMax + 2, L'x');
  const size_t n = Format(out.data(), L"%ls", message.c_str());
  const size_t expected = message.size() < kLogMessageMax ? message.size() : kLogMessageMax;
  if (n != expected || out[n] != L'\0' || message.compare(0, n, out.data(), n) != 0) abort();

  const std::wstring line = BuildLogLine(L"2026-01-02 03:04:05", tag.c_str(), out.data());
  const std::wstring want = L"2026-01-02 03:04:05 [" + EscapeUnpairedSurrogates(tag) + L"] " +
                            EscapeUnpairedSurrogates(std::wstring(out.data(), n)) + L"\r\n";
  if (line != want) abort();

  // Each part also stands for a configured log folder name and for text the log escapes.
  for (const std::wstring& part : parts) {
    CheckLogDirName(part);
    CheckEscape(part);
  }
  return 0;
}
