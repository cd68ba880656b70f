// The step from a payload entry's name to the path it is written to, under libFuzzer: every name
// that yields a path stays below the folder and is a name Windows keeps as it is, and the check of
// the parser and the path builder agree. The input holds up to 8 names separated by NUL bytes; the
// test for names that cannot all be written is checked against a comparison of every pair.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <vector>

#include "install/payload_names.h"
#include "util/path_rules.h"

namespace {

struct FreeDeleter {
  void operator()(wchar_t* p) const { std::free(p); }
};

const wchar_t kFolder[] = L"C:\\out";
constexpr size_t kMaxNames = 8;

size_t Utf16Units(const std::wstring& text) {
  size_t units = 0;
  for (wchar_t c : text) units += static_cast<uint32_t>(c) > 0xFFFF ? 2 : 1;
  return units;
}

bool IsPortZero(std::wstring component) {
  component = component.substr(0, component.find(L'.'));
  while (!component.empty() && component.back() == L' ') component.pop_back();
  for (wchar_t& c : component) c = (c >= L'a' && c <= L'z') ? c - 32 : c;
  return component == L"COM0" || component == L"LPT0";
}

void CheckComponents(const std::wstring& relative) {
  if (relative.empty()) abort();
  for (wchar_t c : relative) {
    if ((c >= 1 && c <= 0x1F) || (c != 0 && std::wcschr(L":<>\"|?*", c))) abort();
  }
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !IsPathSeparator(relative[i])) continue;
    const std::wstring component = relative.substr(start, i - start);
    if (component.empty() || Utf16Units(component) > 255) abort();
    if (component.back() == L'.' || component.back() == L' ') abort();
    if (IsReservedDeviceName(component.c_str(), component.size()) || IsPortZero(component)) abort();
    start = i + 1;
  }
}

// One name: the verdict, the key and the path, as the setup uses them. Returns whether it is safe.
bool CheckName(const std::string& name, std::wstring* key) {
  const bool safe = IsSafePayloadName(name.c_str());
  std::unique_ptr<wchar_t, FreeDeleter> path(PayloadEntryPath(kFolder, name.c_str()));
  if (safe != (path != nullptr)) abort();

  std::wstring wide;
  const bool decoded = DecodePayloadName(name.c_str(), &wide);
  if (safe && !decoded) abort();
  if (decoded) {
    *key = PayloadNameKey(wide);
    if (key->size() != wide.size() || PayloadNameKey(*key) != *key) abort();
  }
  if (!path) return false;

  const std::wstring written(path.get());
  const std::wstring prefix = std::wstring(kFolder) + L"\\";
  if (written.compare(0, prefix.size(), prefix) != 0) abort();
  if (written.substr(prefix.size()) != wide) abort();
  CheckComponents(wide);
  return true;
}

bool IsFolderOf(const std::wstring& folder, const std::wstring& name) {
  return name.size() > folder.size() && name.compare(0, folder.size(), folder) == 0 &&
         name[folder.size()] == L'\\';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const char* text = reinterpret_cast<const char*>(data);
  std::vector<std::wstring> keys;
  bool allSafe = true;
  for (size_t at = 0, n = 0; n < kMaxNames && (at < size || n == 0); ++n) {
    const size_t length = strnlen(text + at, size - at);
    std::wstring key;
    allSafe = CheckName(std::string(text + at, length), &key) && allSafe;
    keys.push_back(key);
    at += length + 1;
  }
  if (!allSafe) return 0;

  bool collide = false;
  for (size_t i = 0; i < keys.size(); ++i) {
    for (size_t j = 0; j < keys.size(); ++j) {
      if (i != j && (keys[i] == keys[j] || IsFolderOf(keys[i], keys[j]))) collide = true;
    }
  }
  if (PayloadNameKeysCollide(keys) != collide) abort();
  return 0;
}
