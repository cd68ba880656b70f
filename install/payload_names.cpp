#include "install/payload_names.h"

#include <cstring>
#include <new>

#include "util/heap_string.h"
#include "util/path_rules.h"
#include "util/utf8.h"

bool DecodePayloadName(const char* name, std::wstring* wide) {
  return name && Utf8ToUtf16Strict(name, std::strlen(name), wide);
}

namespace {

bool IsSafeWideName(const std::wstring& name) {
  if (name.empty() || IsPathSeparator(name[0])) return false;
  if (name.find(L':') != std::wstring::npos) return false;
  size_t start = 0;
  for (size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !IsPathSeparator(name[i])) continue;
    const wchar_t* component = name.c_str() + start;
    const size_t length = i - start;
    if (EndsWithDotOrBlank(component, length) || IsReservedDeviceName(component, length)) return false;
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

wchar_t* PayloadEntryPath(const wchar_t* folder, const char* name) {
  try {
    std::wstring wide;
    if (!DecodePayloadName(name, &wide) || !IsSafeWideName(wide)) return nullptr;
    return PathJoin(folder, wide.c_str());
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}
