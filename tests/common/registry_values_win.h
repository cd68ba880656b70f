// Registry values read and written as raw data, for tests that check what the code under test
// stored (usually below a ScratchRegistry).
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

// A value as stored: present or not, its type and its bytes.
struct RegValue {
  bool present = false;
  DWORD type = 0;
  std::vector<BYTE> data;

  // The data as UTF-16 text without its terminating NULs.
  std::wstring text() const;
  // The data as a DWORD; 0 unless it is exactly four bytes.
  DWORD dword() const;
};

// The value `name` (null: the key's default value) of root\key; not present when either is missing.
RegValue ReadRegValue(HKEY root, const std::wstring& key, const wchar_t* name);

// Stores the value, creating the key when it is missing; a test failure when either step fails.
void WriteRegValue(HKEY root, const std::wstring& key, const wchar_t* name, DWORD type, const void* data,
                   DWORD size);

// The same for a REG_SZ value, stored with its terminating NUL.
void WriteRegText(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& text);

// Creates root\key (and the keys above it); a test failure when it cannot.
void CreateRegKey(HKEY root, const std::wstring& key);

}  // namespace test_support
