#include "util/path_util_win.h"

#include <io.h>
#include <shlwapi.h>

#include <cstdio>
#include <vector>

#include "util/version_info_win.h"
#include "util/handles_win.h"

std::wstring GetFileVersionString(const std::wstring& path, int* major, int* minor, int* build,
                                  int* revision) {
  if (path.empty() || !PathFileExistsW(path.c_str())) return std::wstring();
  int parts[4] = {0, 0, 0, 0};
  VS_FIXEDFILEINFO info = {};
  if (GetFixedFileInfo(path, info)) {
    parts[0] = HIWORD(info.dwFileVersionMS);
    parts[1] = LOWORD(info.dwFileVersionMS);
    parts[2] = HIWORD(info.dwFileVersionLS);
    parts[3] = LOWORD(info.dwFileVersionLS);
  }
  if (major) *major = parts[0];
  if (minor) *minor = parts[1];
  if (build) *build = parts[2];
  if (revision) *revision = parts[3];
  return std::to_wstring(parts[0]) + L'.' + std::to_wstring(parts[1]) + L'.' + std::to_wstring(parts[2]) +
         L'.' + std::to_wstring(parts[3]);
}

bool GetFixedFileInfo(const std::wstring& path, VS_FIXEDFILEINFO& info) {
  DWORD handle = 0;
  const DWORD size = ReadVersionInfoSize(path.c_str(), &handle);
  if (size == 0) return false;
  // A fixed block: its handle is its address.
  UniqueGlobal buffer(GlobalAlloc(GMEM_FIXED | GMEM_ZEROINIT, size));
  if (!buffer || !ReadVersionInfo(path.c_str(), handle, size, buffer.get())) return false;
  void* root = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(buffer.get(), L"\\", &root, &length) || !root || length == 0) return false;
  if (length < sizeof(VS_FIXEDFILEINFO)) return false;
  memcpy(&info, root, sizeof(VS_FIXEDFILEINFO));
  return true;
}

namespace {

constexpr size_t kWorkBuffer = 1024;

void ToBackslashes(std::wstring& s) {
  for (wchar_t& c : s) {
    if (c == L'/') c = L'\\';
  }
}

}  // namespace

std::wstring CombinePath(const std::wstring& folder, const std::wstring& relative) {
  // The shell's path functions are bounded by MAX_PATH; longer inputs never reach them.
  if (folder.size() >= MAX_PATH || relative.size() >= MAX_PATH) return std::wstring();
  std::wstring first = folder, second = relative;
  ToBackslashes(first);
  ToBackslashes(second);
  const size_t skip = second.find_first_not_of(L'\\');
  second.erase(0, skip == std::wstring::npos ? second.size() : skip);
  wchar_t joined[kWorkBuffer] = {};
  if (!PathCombineW(joined, first.c_str(), second.c_str())) return std::wstring();
  if (wcslen(joined) >= MAX_PATH) return std::wstring();
  return joined;
}

std::wstring NormalizePath(const std::wstring& path) {
  if (path.empty() || path.size() >= MAX_PATH) return std::wstring();
  wchar_t canonical[kWorkBuffer] = {};
  if (!PathCanonicalizeW(canonical, path.c_str())) return std::wstring();
  const wchar_t* tilde = wcschr(canonical, L'~');
  if (!tilde || tilde - canonical < 2) return canonical;

  std::vector<wchar_t> longPath(kWorkBuffer, L'\0');
  DWORD n = GetLongPathNameW(canonical, longPath.data(), static_cast<DWORD>(longPath.size()));
  if (n >= longPath.size()) {
    longPath.assign(size_t(n) + 1, L'\0');
    n = GetLongPathNameW(canonical, longPath.data(), static_cast<DWORD>(longPath.size()));
  }
  if (n == 0 || n >= longPath.size()) return canonical;
  return std::wstring(longPath.data(), n);
}

bool IsPathPrefix(const std::wstring& prefix, const std::wstring& path) {
  std::wstring normalPrefix = NormalizePath(prefix);
  const std::wstring normalPath = NormalizePath(path);
  // An empty prefix would be a prefix of everything.
  if (normalPrefix.empty() || normalPath.empty()) return false;
  std::vector<wchar_t> trimmed(normalPrefix.begin(), normalPrefix.end());
  trimmed.push_back(L'\0');
  PathRemoveBackslashW(trimmed.data());
  if (!trimmed[0]) return false;
  return PathIsPrefixW(trimmed.data(), normalPath.c_str()) != FALSE;
}

bool IsSamePath(const std::wstring& first, const std::wstring& second) {
  return IsPathPrefix(first, second) && IsPathPrefix(second, first);
}

std::wstring GetVolumeFileSystem(const std::wstring& path) {
  const std::wstring root = path.size() > 3 ? path.substr(0, 3) : path;
  wchar_t volumeName[100] = {};
  wchar_t fileSystem[100] = {};
  if (!GetVolumeInformationW(root.c_str(), volumeName, 100, nullptr, nullptr, nullptr, fileSystem, 100))
    return std::wstring();
  return fileSystem;
}

namespace {

// Removes a probe this process created, however stubborn.
void RemoveProbe(const std::wstring& probe) {
  if (DeleteFileW(probe.c_str()) || !PathFileExistsW(probe.c_str())) return;
  SetFileAttributesW(probe.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (DeleteFileW(probe.c_str())) return;
  MoveFileExW(probe.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

constexpr int kProbeAttempts = 8;

}  // namespace

bool IsDirectoryWritable(const std::wstring& folder) {
  if (folder.empty() || !PathIsDirectoryW(folder.c_str())) return false;
  if (_waccess(folder.c_str(), 2) != 0 || _waccess(folder.c_str(), 6) != 0) return false;
  const std::wstring fileSystem = GetVolumeFileSystem(folder);
  if (fileSystem == L"HFS" || fileSystem == L"HFS+") return false;

  const DWORD tick = GetTickCount();
  for (int attempt = 0; attempt < kProbeAttempts; ++attempt) {
    wchar_t name[32];
    _snwprintf(name, 31, L"HITTEST_%lu.tmp", static_cast<unsigned long>(tick + attempt * 65537u));
    name[31] = L'\0';
    const std::wstring probe = CombinePath(folder, name);
    if (probe.empty()) return false;
    // CREATE_NEW: a file of that name that is not ours is neither truncated nor removed.
    UniqueFile file(CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_NORMAL | FILE_ATTRIBUTE_HIDDEN, nullptr));
    if (file) {
      file.reset();
      RemoveProbe(probe);
      return true;
    }
    if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}
