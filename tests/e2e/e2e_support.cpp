#include "tests/e2e/e2e_support.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "tests/install/engine_test_support.h"

namespace e2e {

std::wstring shellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

void deleteProductKeys() {
  for (const std::wstring& key : {kUninstallKey, kAppPathKey, kProductKey}) SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

std::string readBytes(const std::wstring& path) {
  std::string bytes;
  HANDLE f = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
  if (f == INVALID_HANDLE_VALUE) return bytes;
  char buf[65536];
  DWORD n = 0;
  while (ReadFile(f, buf, sizeof(buf), &n, nullptr) && n) bytes.append(buf, n);
  CloseHandle(f);
  return bytes;
}

std::wstring readUtf16File(const std::wstring& path) {
  const std::string bytes = readBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

std::string firstLine(const char* path) {
  std::ifstream f(path);
  std::string line;
  std::getline(f, line);
  return line;
}

DWORD runToExit(const std::wstring& exe, const std::wstring& args) {
  HANDLE process = enginetest::startProgram(exe, args);
  if (!process) return 0xFFFFFFFF;
  EXPECT_EQ(WaitForSingleObject(process, 120000), WAIT_OBJECT_0) << "setup did not end";
  DWORD code = 0xFFFFFFFF;
  GetExitCodeProcess(process, &code);
  CloseHandle(process);
  return code;
}

DWORD runToExitTimed(const std::wstring& exe, const std::wstring& args, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  const DWORD code = runToExit(exe, args);
  const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ timing ] %s: %.0f ms wall\n", what, ms);
  return code;
}

}  // namespace e2e
