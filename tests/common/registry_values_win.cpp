/*
 * Moves raw bytes between the registry and RegValue, opening and closing the key within each call.
 * Reading reports a failure through present, while writing reports it as a test failure.
 */
#include "tests/common/registry_values_win.h"

#include <gtest/gtest.h>

#include <cstring>

namespace test_support {

std::wstring RegValue::text() const {
  // The division drops an odd last byte: 7 bytes give 3 characters.
  std::wstring s(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!s.empty() && s.back() == L'\0') s.pop_back();
  return s;
}

DWORD RegValue::dword() const {
  DWORD v = 0;
  if (data.size() == sizeof(v)) std::memcpy(&v, data.data(), sizeof(v));
  return v;
}

RegValue ReadRegValue(HKEY root, const std::wstring& key, const wchar_t* name) {
  RegValue v;
  HKEY k = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_QUERY_VALUE, &k) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  // The first query asks for the size alone, the second fetches the data. present is set only
  // after both succeed.
  if (RegQueryValueExW(k, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    if (RegQueryValueExW(k, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS) {
      v.data.resize(size);
      v.present = true;
    }
  }
  RegCloseKey(k);
  return v;
}

void WriteRegValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                   DWORD size) {
  HKEY k = nullptr;
  // ASSERT_EQ returns from this function on failure, so the lines below never see a null key.
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(k, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(k);
}

void WriteRegText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text) {
  // The size is in bytes and includes the NUL: "ab" is stored as 6 bytes.
  WriteRegValue(root, key, name, REG_SZ, text.c_str(),
                static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

void CreateRegKey(HKEY root, const std::wstring& key) {
  HKEY k = nullptr;
  ASSERT_EQ(RegCreateKeyExW(root, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(k);
}

}  // namespace test_support
