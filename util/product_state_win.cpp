#include "util/product_state_win.h"

#include <shlwapi.h>

#include <cstring>

#include "util/path_util_win.h"
#include "util/handles_win.h"

std::wstring GetSetupPath() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();  // cut off: not a usable path
  return std::wstring(path, n);
}

std::wstring GetSetupVersion() {
  static std::wstring version;
  if (version.empty()) {
    const std::wstring path = GetSetupPath();
    if (!path.empty()) version = GetFileVersionString(path);
  }
  return version;
}

namespace {

std::wstring ReadUserValue(const wchar_t* subkey, const wchar_t* name) {
  std::wstring value;
  RegQueryStringValue(subkey, name, value, HKEY_CURRENT_USER);
  return value;
}

}  // namespace

std::wstring GetNewChannel() { return ReadUserValue(product::kOndrelConfigKey, L"newChannel"); }
std::wstring GetChannel() { return ReadUserValue(product::kOndrelConfigKey, L"channel"); }
std::wstring GetInstalledVersion() { return ReadUserValue(product::kOndrelUninstallKey, L"DisplayVersion"); }

void SetNewChannel(const wchar_t* channel) {
  RegSetStringValue(product::kOndrelConfigKey, L"newChannel", channel, HKEY_CURRENT_USER);
}

void SetChannel(const wchar_t* channel) {
  RegSetStringValue(product::kOndrelConfigKey, L"channel", channel, HKEY_CURRENT_USER);
}

bool RegQueryStringValue(const wchar_t* subkey, const wchar_t* name, std::wstring& out, HKEY root) {
  if (!root || !subkey || !*subkey) return false;
  // 1024 bytes into 1024 characters: the unused half stays zero, so the text is terminated.
  wchar_t buffer[1024] = {};
  DWORD size = 1024;
  if (SHGetValueW(root, subkey, name, nullptr, buffer, &size) != ERROR_SUCCESS) return false;
  out = buffer;
  return true;
}

bool RegSetDwordValue(const wchar_t* subkey, const wchar_t* name, DWORD value, HKEY root) {
  if (!root || !subkey || !*subkey) return false;
  return SHSetValueW(root, subkey, name, REG_DWORD, &value, sizeof(value)) == ERROR_SUCCESS;
}

bool RegSetStringValue(const wchar_t* subkey, const wchar_t* name, const wchar_t* text, HKEY root) {
  if (!root || !subkey || !*subkey) return false;
  if (!text) text = L"";
  const DWORD bytes = static_cast<DWORD>(wcslen(text) * sizeof(wchar_t));
  return SHSetValueW(root, subkey, name, REG_SZ, text, bytes) == ERROR_SUCCESS;
}
