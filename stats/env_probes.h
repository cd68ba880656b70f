// The environment probes of the statistics: competing security products, the secure browser's
// presence and internet-cafe management software. The decisions are written against
// ProbeSystem, a thin view of the registry, processes, services and files; probe_system_win.cpp
// is the real one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum class ProbeRoot { CurrentUser, LocalMachine };

// Registry access masks, as the Win32 functions take them.
constexpr uint32_t kProbeKeyRead = 0x20019;
constexpr uint32_t kProbeKeyWow64_32 = 0x0200;
constexpr uint32_t kProbeKeyWow64_64 = 0x0100;

using ProcessNameList = std::vector<std::wstring>;

class ProbeSystem {
 public:
  virtual ~ProbeSystem() = default;
  // RegOpenKeyExW with the access mask; the key is closed again at once.
  virtual bool KeyOpens(ProbeRoot root, const std::wstring& path, uint32_t access) = 0;
  // RegOpenKeyW under HKEY_LOCAL_MACHINE with the default access.
  virtual bool LocalMachineKeyOpens(const std::wstring& path) = 0;
  // A value read as UTF-16 text whatever its type (RegGetValueString); false when missing.
  virtual bool ReadValueString(ProbeRoot root, const std::wstring& path, const std::wstring& value,
                               std::wstring* text) = 0;
  virtual bool PathExists(const std::wstring& path) = 0;
  // PathAppendW: the shell's path join, which resolves "." and ".." steps; empty on failure.
  virtual std::wstring JoinPath(const std::wstring& base, const std::wstring& more) = 0;
  // "%d.%d.%d.%d" of the file's version resource; "0.0.0.0" without one.
  virtual std::wstring FileVersion(const std::wstring& path) = 0;
  virtual void ListProcesses(ProcessNameList& names) = 0;
  // A Win32 service of that name exists in any state (needs the full rights to the service manager).
  virtual bool ServiceExists(const std::wstring& name) = 0;
};

ProbeSystem& RealProbeSystem();

// The browser's fixed client-state GUID (the last component of the updater's key).
extern const wchar_t kBrowserClientStateGuid[];

bool HasProcess(const ProcessNameList& names, const std::wstring& exeName);
// 1 on the first rule that hits, else 0. Lists the processes into names first.
int IsInternetCafe(ProbeSystem& sys, ProcessNameList& names);

// 0 none, 1 main executable present, 2 only the core one and the uninstall key opens, 3 only the core one.
int GetBrowserState(ProbeSystem& sys);
std::wstring GetBrowserPath(ProbeSystem& sys);
std::wstring GetBrowserCorePath(ProbeSystem& sys);
std::wstring FindBrowserSetupPath(ProbeSystem& sys);
std::wstring FindBrowserSetupInDir(ProbeSystem& sys, const std::wstring& folder);
// Forgets the browser paths found so far (tests).
void ResetBrowserPathCachesForTesting();

// True when the product's uninstall key exists under HKCU or HKLM, 32-bit view first.
bool IsSoftwareInstalled(ProbeSystem& sys, const std::wstring& name);
// The letters of the installed competing products, joined by "|".
std::wstring CompetingProducts(ProbeSystem& sys);
// "1" when the suite's main program exists; "0" also when no suite folder is known.
std::wstring SuiteFlag(ProbeSystem& sys, const std::wstring& suiteDir);
