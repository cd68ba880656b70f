// HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of the test process mapped onto throw-away keys, so tests
// read and write the real registry without touching the prefix's own keys.
#pragma once

#include <windows.h>

#include <string>

namespace test_support {

// For the life of the object both roots of this process map onto two fresh keys below the real
// HKCU\Software\OndrelTests\<pid>-<serial>, removed again at the end. One at a time: the object
// undoes any mapping when it starts and when it ends.
class ScratchRegistry {
 public:
  ScratchRegistry();
  ~ScratchRegistry();
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

  // The keys that HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE stand for now.
  HKEY hkcu() const { return hkcu_; }
  HKEY hklm() const { return hklm_; }

 private:
  std::wstring base_;
  HKEY hkcu_ = nullptr;
  HKEY hklm_ = nullptr;
};

}  // namespace test_support
