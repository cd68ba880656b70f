/*
 * Reads and writes whole files as bytes and answers simple questions about paths. Both readers go
 * through ReadWhole and differ only in whether a failure is silent or fails the test.
 */
#include "tests/common/test_files_win.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include "tests/common/utf8_text_win.h"

namespace test_support {
namespace {

bool ReadWhole(const std::wstring& path, std::string* bytes) {
  bytes->clear();
  // Shares everything, so a file that another process still has open for writing can be read, such
  // as a log that is growing.
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  char buffer[65536];
  DWORD n = 0;
  bool ok = true;
  for (;;) {
    if (!ReadFile(f, buffer, sizeof(buffer), &n, nullptr)) {
      ok = false;
      break;
    }
    // A successful read of zero bytes marks the end of the file. After a read error the bytes
    // gathered so far stay in the string.
    if (n == 0) break;
    bytes->append(buffer, n);
  }
  CloseHandle(f);
  return ok;
}

}  // namespace

std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  ReadWhole(path, &bytes);
  return bytes;
}

std::string ReadFileBytesOrFail(const std::wstring& path) {
  std::string bytes;
  EXPECT_TRUE(ReadWhole(path, &bytes)) << "cannot read " << Narrow(path);
  return bytes;
}

bool WriteFileBytes(const std::wstring& path, const std::string& bytes) {
  HANDLE f =
      CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (f == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // Empty content needs no write: CREATE_ALWAYS has already left an empty file, and written stays
  // 0, equal to the size.
  const BOOL ok =
      bytes.empty() || WriteFile(f, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(f);
  return ok && written == bytes.size();
}

void WriteFilledFile(const std::wstring& path, size_t size, char fill) {
  const size_t slash = path.find_last_of(L'\\');
  // Creates the missing parent folders too. Its result is not checked, as a folder that could not
  // be made shows up in the write below.
  if (slash != std::wstring::npos) SHCreateDirectoryExW(nullptr, path.substr(0, slash).c_str(), nullptr);
  ASSERT_TRUE(WriteFileBytes(path, std::string(size, fill))) << "cannot write " << Narrow(path);
}

bool PathExists(const std::wstring& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool FileExists(const std::wstring& path) {
  const DWORD a = GetFileAttributesW(path.c_str());
  // The invalid value has all bits set, the folder bit included, so it is compared separately.
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

std::wstring OwnFolder() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  // Cuts the program's file name off, leaving its folder without a trailing backslash, which
  // BesideTest adds.
  PathRemoveFileSpecW(self);
  return self;
}

std::wstring BesideTest(const std::wstring& name) { return OwnFolder() + L"\\" + name; }

}  // namespace test_support
