#include "util/system_info_win.h"

#include <psapi.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <vector>

#include "util/dll_search.h"
#include "util/path_util_win.h"
#include "util/product_names.h"
#include "util/suite_path.h"
#include "util/handles_win.h"

namespace {

OsInfo g_osInfo;

using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
using QueryFullProcessImageNameFn = BOOL(WINAPI*)(HANDLE, DWORD, wchar_t*, DWORD*);

// RtlGetVersion, else GetVersionExW; false when neither answers.
bool QueryVersion(OSVERSIONINFOEXW* info) {
  *info = OSVERSIONINFOEXW{};
  info->dwOSVersionInfoSize = sizeof(*info);
  HMODULE ntdll = GetModuleHandleW(L"NtDll.dll");
  auto rtlGetVersion = LookupProc<RtlGetVersionFn>(ntdll, "RtlGetVersion");
  if (!rtlGetVersion) return false;
  if (rtlGetVersion(info) == 0) return true;
  return GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(info)) != FALSE;
}

// True when the activation context in effect (the manifest's dependencies, or the system's own
// defaults) maps the DLL name to a side-by-side assembly.
bool IsSideBySideDll(const wchar_t* name) {
  ACTCTX_SECTION_KEYED_DATA data = {};
  data.cbSize = sizeof(data);
  return FindActCtxSectionStringW(0, nullptr, ACTIVATION_CONTEXT_SECTION_DLL_REDIRECTION, name, &data) !=
         FALSE;
}

bool IsBareFileName(const wchar_t* name) {
  if (!name || !*name) return false;
  if (wcscmp(name, L".") == 0 || wcscmp(name, L"..") == 0) return false;
  return wcspbrk(name, L"\\/:") == nullptr;
}

}  // namespace

bool GetOsInfo() {
  if (g_osInfo.filled) return true;
  OSVERSIONINFOEXW info;
  if (!QueryVersion(&info)) return false;
  g_osInfo.servicePackMajor = info.wServicePackMajor;
  const OsVersionClass version =
      ClassifyWindowsVersion(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  g_osInfo.code = version.code;
  g_osInfo.name = version.name;

  SYSTEM_INFO system = {};
  auto getNative =
      LookupProc<GetNativeSystemInfoFn>(GetModuleHandleW(L"kernel32.dll"), "GetNativeSystemInfo");
  if (getNative) {
    getNative(&system);
  } else {
    GetSystemInfo(&system);
  }
  g_osInfo.is64 = IsArchitecture64Bit(system.wProcessorArchitecture) ? 1 : 0;
  g_osInfo.filled = 1;
  return true;
}

const OsInfo& GetOsInfoRecord() { return g_osInfo; }

bool IsOs64Bit() {
  GetOsInfo();
  return g_osInfo.is64 != 0;
}

bool IsOsAtLeast(uint32_t code) {
  GetOsInfo();
  return static_cast<int32_t>(g_osInfo.code) >= static_cast<int32_t>(code);
}

bool GetOsVersionInfo(OSVERSIONINFOEXW* info) { return info && QueryVersion(info); }

HMODULE LoadLibraryFromPath(const wchar_t* path) {
  // A full path protects only the DLL it names: with no flags the loader would look for that DLL's
  // own imports in the setup's folder first.
  return LoadLibraryExW(path, nullptr,
                        HasDllSearchFlags() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : LOAD_WITH_ALTERED_SEARCH_PATH);
}

HMODULE LoadSystemLibrary(const wchar_t* name) {
  if (!IsBareFileName(name)) return nullptr;
  // A name that the activation context maps to a side-by-side assembly (the manifest's common
  // controls 6) is loaded by that name: the loader takes it from WinSxS before it searches any
  // folder, and the System32 copy is another version.
  if (IsSideBySideDll(name))
    return LoadLibraryExW(name, nullptr, HasDllSearchFlags() ? LOAD_LIBRARY_SEARCH_SYSTEM32 : 0);
  // Every other one by its full path in the system folder: a DLL of that name in the setup's own
  // folder or the current folder must never be picked up.
  wchar_t path[MAX_PATH] = {};
  const UINT n = GetSystemDirectoryW(path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH || !PathAppendW(path, name)) return nullptr;
  return LoadLibraryFromPath(path);
}

bool RunProcess(const wchar_t* path, const wchar_t* arguments) {
  if (!path) return false;
  std::wstring commandLine = L"\"";
  commandLine += path;
  commandLine += L"\" ";
  if (arguments) commandLine += arguments;
  std::vector<wchar_t> writable(commandLine.begin(), commandLine.end());
  writable.push_back(L'\0');

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  UniqueProcessInformation process;
  return CreateProcessW(nullptr, writable.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                        nullptr, &startup, process.put()) != FALSE;
}

bool FindProcessesByPath(const wchar_t* path, std::set<DWORD>& ids) {
  if (!path || !*path || !PathFileExistsW(path)) return false;
  // Ids found earlier may belong to other programs by now: a list that cannot be read leaves
  // the set empty rather than handing them back as found.
  ids.clear();
  UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return false;
  PROCESSENTRY32W entry = {};
  entry.dwSize = sizeof(entry);
  if (Process32FirstW(snapshot.get(), &entry)) {
    const std::wstring target(path);
    do {
      const std::wstring image = GetProcessImagePath(entry.th32ProcessID);
      if (!image.empty() && IsSamePath(image, target)) ids.insert(entry.th32ProcessID);
    } while (Process32NextW(snapshot.get(), &entry));
  }
  return !ids.empty();
}

std::wstring GetProcessImagePath(DWORD processId) {
  UniqueHandle process(OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId));
  if (!process) process.reset(OpenProcess(0x1000 /* QUERY_LIMITED_INFORMATION */, FALSE, processId));
  if (!process) return std::wstring();

  wchar_t image[MAX_PATH] = {};
  DWORD n = GetModuleFileNameExW(process.get(), nullptr, image, MAX_PATH);
  if (n > 0 && n < MAX_PATH) return std::wstring(image, n);

  static const auto queryFullName = LookupProc<QueryFullProcessImageNameFn>(GetModuleHandleW(L"Kernel32.dll"),
                                                                            "QueryFullProcessImageNameW");
  if (!queryFullName) return std::wstring();
  DWORD size = MAX_PATH;
  if (!queryFullName(process.get(), 0, image, &size) || size >= MAX_PATH) return std::wstring();
  return std::wstring(image, size);
}

void TerminateProcesses(const std::set<DWORD>& ids, DWORD waitMs) {
  const DWORD access = PROCESS_TERMINATE | (waitMs ? SYNCHRONIZE : 0);
  std::vector<UniqueHandle> stopped;
  for (DWORD id : ids) {
    UniqueHandle process(OpenProcess(access, FALSE, id));
    if (!process) continue;
    if (TerminateProcess(process.get(), 0) && waitMs) stopped.push_back(std::move(process));
  }
  if (stopped.empty()) return;
  // Holding the handles keeps the ids from being reused while we wait.
  const DWORD start = GetTickCount();
  for (const UniqueHandle& process : stopped) {
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= waitMs) break;
    WaitForSingleObject(process.get(), waitMs - elapsed);
  }
}

namespace {

std::wstring g_suiteDir;

std::wstring ReadSuiteDirFromAppPaths() {
  UniqueHkey key;
  const std::wstring subkey = std::wstring(product::kMachineAppPathsRoot) + product::kSuiteProgram;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_READ, key.put()) != ERROR_SUCCESS)
    return std::wstring();
  // One character more than the data size allows, so the text always ends in a NUL.
  wchar_t folder[260] = {};
  DWORD size = 518;
  if (RegQueryValueExW(key.get(), L"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(folder), &size) !=
      ERROR_SUCCESS)
    return std::wstring();
  return folder;
}

std::wstring SetupFolder() {
  wchar_t path[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return std::wstring();
  PathRemoveFileSpecW(path);
  return path;
}

std::wstring JoinOptional(const std::wstring& folder, const wchar_t* relative) {
  if (folder.empty()) return std::wstring();
  if (!relative) return folder;
  return CombinePath(folder, relative);
}

}  // namespace

std::wstring GetSuiteDir(const wchar_t* relative) {
  if (g_suiteDir.empty()) g_suiteDir = ReadSuiteDirFromAppPaths();
  if (g_suiteDir.empty()) g_suiteDir = DeriveSuiteDir(SetupFolder());
  return JoinOptional(g_suiteDir, relative);
}

std::wstring GetSetupDir(const wchar_t* relative) { return JoinOptional(SetupFolder(), relative); }

std::wstring ResolveModulePath(const wchar_t* fileName) {
  if (!fileName || !*fileName) return std::wstring();
  const std::wstring beside = GetSetupDir(fileName);
  if (!beside.empty() && PathFileExistsW(beside.c_str())) return beside;
  return GetSuiteDir(fileName);
}

void ActivateWindow(HWND window) {
  if (!window) return;
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  const DWORD self = GetCurrentThreadId();
  const bool attached =
      foregroundThread && foregroundThread != self && AttachThreadInput(self, foregroundThread, TRUE);
  SetForegroundWindow(window);
  BringWindowToTop(window);
  SetActiveWindow(window);
  if (attached) AttachThreadInput(self, foregroundThread, FALSE);
}
