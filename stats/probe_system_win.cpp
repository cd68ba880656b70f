// The probes' view of the real machine.
#include <windows.h>
#include <shlwapi.h>
#include <tlhelp32.h>

#include <vector>

#include "stats/env_probes.h"
#include "util/path_util_win.h"
#include "util/handles_win.h"

namespace {

HKEY RootKey(ProbeRoot root) {
  return root == ProbeRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

// A probe of a drive without media (a removable D:, say) must never stop the setup behind a
// system error box. Windows 7 can switch that off for this thread alone; before it the process
// mode is switched for the duration of the call.
class NoErrorBoxes {
 public:
  NoErrorBoxes() {
    using SetThreadErrorModeFn = BOOL(WINAPI*)(DWORD, LPDWORD);
    static const SetThreadErrorModeFn setThreadErrorMode =
        LookupProc<SetThreadErrorModeFn>(GetModuleHandleW(L"kernel32.dll"), "SetThreadErrorMode");
    setThread = setThreadErrorMode;
    const DWORD mode = SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX;
    if (setThread && setThread(mode, &previous)) {
      threadMode = true;
    } else {
      previous = SetErrorMode(mode);
      SetErrorMode(previous | mode);
    }
  }
  ~NoErrorBoxes() {
    if (threadMode) setThread(previous, nullptr);
    else SetErrorMode(previous);
  }
  NoErrorBoxes(const NoErrorBoxes&) = delete;
  NoErrorBoxes& operator=(const NoErrorBoxes&) = delete;

 private:
  BOOL(WINAPI* setThread)(DWORD, LPDWORD) = nullptr;
  DWORD previous = 0;
  bool threadMode = false;
};

class RealProbes : public ProbeSystem {
 public:
  bool KeyOpens(ProbeRoot root, const std::wstring& path, uint32_t access) override {
    UniqueHkey key;
    return RegOpenKeyExW(RootKey(root), path.c_str(), 0, access, key.put()) == ERROR_SUCCESS;
  }

  bool LocalMachineKeyOpens(const std::wstring& path) override {
    UniqueHkey key;
    return RegOpenKeyW(HKEY_LOCAL_MACHINE, path.c_str(), key.put()) == ERROR_SUCCESS;
  }

  bool ReadValueString(ProbeRoot root, const std::wstring& path, const std::wstring& value,
                       std::wstring* text) override {
    DWORD bytes = 0;
    if (SHGetValueW(RootKey(root), path.c_str(), value.c_str(), nullptr, nullptr, &bytes) != ERROR_SUCCESS ||
        bytes == 0)
      return false;
    // Twice the reported size in characters: the value fits with a terminator whatever its type.
    std::vector<wchar_t> buffer(static_cast<size_t>(bytes) + 1, L'\0');
    DWORD size = bytes;
    if (SHGetValueW(RootKey(root), path.c_str(), value.c_str(), nullptr, buffer.data(), &size) !=
        ERROR_SUCCESS)
      return false;
    text->assign(buffer.data());
    return true;
  }

  bool PathExists(const std::wstring& path) override {
    if (path.empty()) return false;
    NoErrorBoxes quiet;
    return PathFileExistsW(path.c_str()) != FALSE;
  }

  std::wstring JoinPath(const std::wstring& base, const std::wstring& more) override {
    if (base.size() >= MAX_PATH) return std::wstring();
    wchar_t buffer[MAX_PATH] = {};
    base.copy(buffer, base.size());
    if (!PathAppendW(buffer, more.c_str())) return std::wstring();
    return buffer;
  }

  std::wstring FileVersion(const std::wstring& path) override {
    std::wstring version = GetFileVersionString(path);
    return version.empty() ? L"0.0.0.0" : version;
  }

  void ListProcesses(ProcessNameList& names) override {
    UniqueFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
    if (!snapshot) return;
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
         more = Process32NextW(snapshot.get(), &entry)) {
      entry.szExeFile[MAX_PATH - 1] = L'\0';
      names.push_back(entry.szExeFile);
    }
  }

  bool ServiceExists(const std::wstring& name) override {
    UniqueServiceHandle manager(OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS));
    if (!manager) return false;
    DWORD needed = 0, count = 0, resume = 0;
    if (EnumServicesStatusW(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL, nullptr, 0, &needed, &count,
                            &resume) ||
        GetLastError() != ERROR_MORE_DATA || needed == 0)
      return false;
    std::vector<unsigned char> buffer(needed, 0);
    auto* services = reinterpret_cast<ENUM_SERVICE_STATUSW*>(buffer.data());
    count = 0;
    resume = 0;
    if (!EnumServicesStatusW(manager.get(), SERVICE_WIN32, SERVICE_STATE_ALL, services, needed, &needed,
                             &count, &resume))
      return false;
    for (DWORD i = 0; i < count; ++i) {
      if (services[i].lpServiceName && lstrcmpiW(services[i].lpServiceName, name.c_str()) == 0) return true;
    }
    return false;
  }
};

}  // namespace

ProbeSystem& RealProbeSystem() {
  static RealProbes probes;
  return probes;
}
