// The step from a payload entry's name to the path it is written to, under libFuzzer: every name
// that yields a path stays below the folder and is a name Windows keeps as it is, and the check of
// the parser and the path builder agree.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "install/payload_names.h"
#include "util/path_rules.h"

namespace {

struct FreeDeleter {
  void operator()(wchar_t* p) const { std::free(p); }
};

const wchar_t kFolder[] = L"C:\\out";

void CheckComponents(const std::wstring& relative) {
  if (relative.empty() || IsPathSeparator(relative[0])) abort();
  if (relative.find(L':') != std::wstring::npos) abort();
  size_t start = 0;
  for (size_t i = 0; i <= relative.size(); ++i) {
    if (i < relative.size() && !IsPathSeparator(relative[i])) continue;
    const std::wstring component = relative.substr(start, i - start);
    if (!component.empty() && (component.back() == L'.' || component.back() == L' ')) abort();
    if (IsReservedDeviceName(component.c_str(), component.size())) abort();
    start = i + 1;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string name(reinterpret_cast<const char*>(data),
                         strnlen(reinterpret_cast<const char*>(data), size));
  const bool safe = IsSafePayloadName(name.c_str());
  std::unique_ptr<wchar_t, FreeDeleter> path(PayloadEntryPath(kFolder, name.c_str()));
  if (safe != (path != nullptr)) abort();

  std::wstring wide;
  const bool decoded = DecodePayloadName(name.c_str(), &wide);
  if (safe && !decoded) abort();
  if (decoded) {
    const std::wstring key = PayloadNameKey(wide);
    if (key.size() != wide.size() || PayloadNameKey(key) != key) abort();
  }
  if (!path) return 0;

  const std::wstring written(path.get());
  const std::wstring prefix = std::wstring(kFolder) + L"\\";
  if (written.compare(0, prefix.size(), prefix) != 0) abort();
  if (written.substr(prefix.size()) != wide) abort();
  CheckComponents(wide);
  return 0;
}
