// Scratch state for the utility tests under Wine: a redirected registry, a temporary folder,
// helper programs run with their output captured.
#pragma once

#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_paths.h"

namespace utiltest {

// Maps HKEY_CURRENT_USER and HKEY_LOCAL_MACHINE of this process onto fresh scratch keys for the
// life of the object, so tests read and write the real registry without touching the prefix's.
class ScratchRegistry {
 public:
  // Both scratch keys are created before either root is redirected: once HKEY_CURRENT_USER is
  // overridden, the HKLM key would land inside the HKCU scratch key. The process id and counter
  // keep names apart, so the second object in process 420 uses Software\OndrelUtilTests\420-1.
  ScratchRegistry() {
    base_ = L"Software\\OndrelUtilTests\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter_++);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKCU").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hkcu_, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, (base_ + L"\\HKLM").c_str(), 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &hklm_, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, hkcu_), ERROR_SUCCESS);
    EXPECT_EQ(RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm_), ERROR_SUCCESS);
  }
  // The overrides are lifted first, so that HKEY_CURRENT_USER means the real root again when the
  // tree is deleted; under the override base_ would be looked up inside the scratch key and the
  // tree would stay behind.
  ~ScratchRegistry() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(hkcu_);
    RegCloseKey(hklm_);
    SHDeleteKeyW(HKEY_CURRENT_USER, base_.c_str());
  }
  ScratchRegistry(const ScratchRegistry&) = delete;
  ScratchRegistry& operator=(const ScratchRegistry&) = delete;

 private:
  static inline int counter_ = 0;
  std::wstring base_;
  HKEY hkcu_ = nullptr;
  HKEY hklm_ = nullptr;
};

// Raw value data as stored, with its type.
struct RawValue {
  // False when the key or value cannot be read, which tells a missing value from one stored with
  // no data.
  bool found = false;
  DWORD type = 0;
  std::vector<BYTE> data;
};
// Asks for the size first with a null buffer, then fetches that many bytes. A string's terminating
// zero is counted if it was stored: L"ab" written with its zero gives 6 bytes.
inline RawValue ReadRaw(HKEY root, const wchar_t* subkey, const wchar_t* name) {
  RawValue v;
  HKEY key;
  if (RegOpenKeyExW(root, subkey, 0, KEY_READ, &key) != ERROR_SUCCESS) return v;
  DWORD size = 0;
  if (RegQueryValueExW(key, name, nullptr, &v.type, nullptr, &size) == ERROR_SUCCESS) {
    v.data.resize(size);
    v.found = RegQueryValueExW(key, name, nullptr, &v.type, v.data.data(), &size) == ERROR_SUCCESS;
    v.data.resize(size);
  }
  RegCloseKey(key);
  return v;
}
// The size is in bytes. A failed ASSERT_EQ returns from this function only, before key is used;
// the calling test goes on.
inline void WriteRaw(HKEY root, const wchar_t* subkey, const wchar_t* name, DWORD type,
                     const void* data, DWORD size) {
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(root, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
  RegCloseKey(key);
}

// A fresh folder under %TEMP%, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    wchar_t base[MAX_PATH];
    GetTempPathW(MAX_PATH, base);
    path_ = std::wstring(base) + L"ondrel-util-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
            std::to_wstring(counter_++);
    CreateDirectoryW(path_.c_str(), nullptr);
  }
  ~TempDir() { RemoveTree(path_); }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring operator/(const std::wstring& name) const { return path_ + L"\\" + name; }

  // Works depth first because RemoveDirectoryW takes only empty folders. When dir does not exist,
  // the search fails and the last two calls have no effect.
  static void RemoveTree(const std::wstring& dir) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
      do {
        const std::wstring name = data.cFileName;
        // Entering these would recurse without end; continue still evaluates the loop condition,
        // so the next entry is fetched.
        if (name == L"." || name == L"..") continue;
        const std::wstring full = dir + L"\\" + name;
        // DeleteFileW refuses read-only files, so the attributes are reset first. The directory
        // test below uses the attributes the search found, which this call does not change.
        SetFileAttributesW(full.c_str(), FILE_ATTRIBUTE_NORMAL);
        if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
          RemoveTree(full);
        } else {
          DeleteFileW(full.c_str());
        }
      } while (FindNextFileW(find, &data));
      FindClose(find);
    }
    SetFileAttributesW(dir.c_str(), FILE_ATTRIBUTE_NORMAL);
    RemoveDirectoryW(dir.c_str());
  }

 private:
  static inline int counter_ = 0;
  std::wstring path_;
};

// True only when every byte was written; an empty string leaves an empty file and gives true.
inline bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD n = 0;
  WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &n, nullptr);
  CloseHandle(f);
  return n == bytes.size();
}

// A file that cannot be opened and an empty one both give an empty string. Sharing write access
// allows reading while a writer still has the file open.
inline std::string ReadFileBytes(const std::wstring& path) {
  std::string out;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return out;
  char buffer[65536];
  DWORD n = 0;
  while (ReadFile(f, buffer, sizeof(buffer), &n, nullptr) && n) out.append(buffer, n);
  CloseHandle(f);
  return out;
}

inline bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// A helper program of this test tree (tests/util/util_probe.cpp and friends).
inline std::wstring TestBin(const wchar_t* name) {
  return std::wstring(ONDREL_TEST_BIN_WIN) + L"\\" + name;
}

// Runs "program" args, waits for it and returns its exit code (or -1).
inline int RunAndWait(const std::wstring& program, const std::wstring& args, DWORD timeoutMs = 30000) {
  std::wstring line = L"\"" + program + L"\" " + args;
  // CreateProcessW may write into its command line, so it gets a mutable, zero-terminated copy.
  std::vector<wchar_t> buffer(line.begin(), line.end());
  buffer.push_back(0);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), buffer.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &si, &pi))
    return -1;
  // Stays -1 when the wait times out; the program is then left running and only its handles are
  // closed.
  DWORD code = static_cast<DWORD>(-1);
  if (WaitForSingleObject(pi.hProcess, timeoutMs) == WAIT_OBJECT_0) GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return static_cast<int>(code);
}

// Turns each char into one wchar_t without decoding, so only ASCII text comes out right.
inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

}  // namespace utiltest
