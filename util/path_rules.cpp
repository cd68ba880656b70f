#include "util/path_rules.h"

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <initializer_list>

namespace {

struct CaseRow {
  uint16_t first, last;
  uint8_t stride;
  int32_t delta;
};

// Sorted by first; the rows' spans do not overlap.
const CaseRow kCaseRows[] = {
#include "util/name_case_table.inc"
};

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

bool EqualsIgnoringAsciiCase(const wchar_t* text, size_t length, const char* word) {
  size_t i = 0;
  for (; i < length && word[i]; ++i) {
    if (AsciiUpper(text[i]) != static_cast<wchar_t>(word[i])) return false;
  }
  return i == length && word[i] == '\0';
}

// "1".."9" and the superscripts 1, 2, 3, which Windows also reads as port numbers.
bool IsPortDigit(wchar_t c) { return (c >= L'1' && c <= L'9') || c == 0xB9 || c == 0xB2 || c == 0xB3; }

}  // namespace

bool IsClimbingComponent(const wchar_t* component, size_t length) {
  size_t dots = 0;
  for (size_t i = 0; i < length; ++i) {
    if (component[i] == L'.') {
      ++dots;
    } else if (component[i] != L' ') {
      return false;
    }
  }
  return dots >= 2;
}

bool IsRefusedNameChar(wchar_t c) {
  if (c < 0x20) return true;
  return c == L':' || c == L'<' || c == L'>' || c == L'"' || c == L'|' || c == L'?' || c == L'*';
}

bool EndsWithDotOrBlank(const wchar_t* component, size_t length) {
  return length > 0 && (component[length - 1] == L'.' || component[length - 1] == L' ');
}

bool IsReservedDeviceName(const wchar_t* component, size_t length) {
  // The device is named by the part before the first dot, without the blanks that end it.
  size_t base = 0;
  while (base < length && component[base] != L'.') ++base;
  while (base > 0 && component[base - 1] == L' ') --base;
  if (base == 3) {
    for (const char* word : {"CON", "PRN", "AUX", "NUL"}) {
      if (EqualsIgnoringAsciiCase(component, 3, word)) return true;
    }
    return false;
  }
  if (base == 4 && IsPortDigit(component[3])) {
    return EqualsIgnoringAsciiCase(component, 3, "COM") || EqualsIgnoringAsciiCase(component, 3, "LPT");
  }
  if (base == 6) return EqualsIgnoringAsciiCase(component, 6, "CONIN$");
  if (base == 7) return EqualsIgnoringAsciiCase(component, 7, "CONOUT$");
  return false;
}

wchar_t UpcaseNameChar(wchar_t c) {
  if (c < 0x80) return AsciiUpper(c);
  // Past the BMP (UTF-32 outside Windows) no row matches.
  const uint32_t u = static_cast<uint32_t>(c);
  // The last row that starts at or before u is the only one whose span can hold it.
  const CaseRow* row = std::upper_bound(std::begin(kCaseRows), std::end(kCaseRows), u,
                                        [](uint32_t value, const CaseRow& r) { return value < r.first; });
  if (row == std::begin(kCaseRows)) return c;
  --row;
  if (u <= row->last && (u - row->first) % row->stride == 0) return static_cast<wchar_t>(u + row->delta);
  return c;
}
