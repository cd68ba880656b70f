#include "tests/e2e/e2e_support_win.h"

#include <shlobj.h>
#include <shlwapi.h>

#include <chrono>
#include <cstdio>

#include "tests/common/run_program_win.h"
#include "tests/common/test_files_win.h"

namespace e2e {

std::wstring shellFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

void deleteProductKeys() {
  for (const std::wstring& key : {kUninstallKey, kAppPathKey, kProductKey})
    SHDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
}

std::wstring readUtf16File(const std::wstring& path) {
  const std::string bytes = test_support::ReadFileBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

DWORD runToExitTimed(const std::wstring& exe, const std::wstring& args, const char* what) {
  const auto start = std::chrono::steady_clock::now();
  const DWORD code = test_support::RunToExit(exe, args);
  const double ms =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
  std::printf("[ timing ] %s: %.0f ms wall\n", what, ms);
  return code;
}

}  // namespace e2e
