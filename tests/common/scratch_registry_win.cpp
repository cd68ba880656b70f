#include "tests/common/scratch_registry_win.h"

#include <shlwapi.h>

#include <gtest/gtest.h>

namespace test_support {
namespace {

HKEY CreateBelowRealHkcu(const std::wstring& path) {
  HKEY key = nullptr;
  EXPECT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  return key;
}

}  // namespace

ScratchRegistry::ScratchRegistry() {
  static LONG serial = 0;
  base_ = L"Software\\OndrelTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
          std::to_wstring(InterlockedIncrement(&serial));
  // The keys belong below the real HKCU, whatever mapping an earlier object left behind.
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  // A process of an earlier run with the same id may have left its keys.
  SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
  hkcu_ = CreateBelowRealHkcu(base_ + L"\\HKCU");
  hklm_ = CreateBelowRealHkcu(base_ + L"\\HKLM");
  EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, hkcu_), ERROR_SUCCESS);
  EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm_), ERROR_SUCCESS);
}

ScratchRegistry::~ScratchRegistry() {
  RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
  RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
  if (hkcu_) RegCloseKey(hkcu_);
  if (hklm_) RegCloseKey(hklm_);
  SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
}

}  // namespace test_support
