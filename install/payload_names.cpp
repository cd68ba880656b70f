#include "install/payload_names.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <new>

#include "util/heap_string.h"
#include "util/path_rules.h"
#include "util/utf8.h"

bool DecodePayloadName(const char* name, std::wstring* wide) {
  return name && Utf8ToUtf16Strict(name, std::strlen(name), wide);
}

namespace {

// The longest component Windows creates, in UTF-16 units.
constexpr size_t kMaxComponentUnits = 255;

// Outside Windows wchar_t holds UTF-32: a character past the BMP takes two UTF-16 units there.
size_t Utf16Units(const wchar_t* text, size_t length) {
  size_t units = length;
  if (sizeof(wchar_t) > 2) {
    for (size_t i = 0; i < length; ++i) {
      if (static_cast<uint32_t>(text[i]) > 0xFFFF) ++units;
    }
  }
  return units;
}

wchar_t AsciiUpper(wchar_t c) { return (c >= L'a' && c <= L'z') ? static_cast<wchar_t>(c - 32) : c; }

// COM0 and LPT0 open no device, but Windows' naming rules reserve them beside COM1-9 and LPT1-9.
// They are read as the device names are: the part before the first dot without the blanks that end
// it, in any case ("lpt0.txt", "Com0 .log").
bool IsReservedPortZero(const wchar_t* component, size_t length) {
  size_t base = 0;
  while (base < length && component[base] != L'.') ++base;
  while (base > 0 && component[base - 1] == L' ') --base;
  if (base != 4 || component[3] != L'0') return false;
  const wchar_t word[] = {AsciiUpper(component[0]), AsciiUpper(component[1]), AsciiUpper(component[2]), 0};
  return std::wcscmp(word, L"COM") == 0 || std::wcscmp(word, L"LPT") == 0;
}

bool IsSafeComponent(const wchar_t* component, size_t length) {
  return length > 0 && Utf16Units(component, length) <= kMaxComponentUnits &&
         !EndsWithDotOrBlank(component, length) && !IsReservedDeviceName(component, length) &&
         !IsReservedPortZero(component, length);
}

bool IsSafeWideName(const std::wstring& name) {
  if (name.empty()) return false;
  if (std::any_of(name.begin(), name.end(), IsRefusedNameChar)) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    if (!IsSafeComponent(name.c_str() + start, i - start)) return false;
    start = i + 1;
  }
  return true;
}

}  // namespace

bool IsSafePayloadName(const char* name) {
  try {
    std::wstring wide;
    return DecodePayloadName(name, &wide) && IsSafeWideName(wide);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

std::wstring PayloadNameKey(const std::wstring& wide) {
  std::wstring key(wide.size(), L'\0');
  for (size_t i = 0; i < wide.size(); ++i)
    key[i] = IsPathSeparator(wide[i]) ? L'\\' : UpcaseNameChar(wide[i]);
  return key;
}

bool PayloadNameKeysCollide(std::vector<std::wstring> keys) {
  std::sort(keys.begin(), keys.end());
  for (auto key = keys.begin(); key != keys.end(); ++key) {
    if (key + 1 != keys.end() && key[1] == *key) return true;
    // The names below this one as a folder sort after it, but not always right after it
    // ("A", "A.TXT", "A\B"): the first name at or past "A\" is the one to look at.
    const std::wstring folder = *key + L'\\';
    const auto below = std::lower_bound(key + 1, keys.end(), folder);
    if (below != keys.end() && below->compare(0, folder.size(), folder) == 0) return true;
  }
  return false;
}

wchar_t* PayloadEntryPath(const wchar_t* folder, const char* name) {
  try {
    std::wstring wide;
    if (!DecodePayloadName(name, &wide) || !IsSafeWideName(wide)) return nullptr;
    return PathJoin(folder, wide.c_str());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
