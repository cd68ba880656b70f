/*
 * Answers questions about the machine by probing registry keys, processes, services and files
 * through the ProbeSystem passed in, so the decisions can run against a substitute. The cafe check
 * walks a rule table over one process list. The browser check first finds the path of the
 * installer's setup.exe, climbs from there to the program folder, and caches the two executable
 * paths for the life of the process. The product check tries one uninstall key under several roots
 * and views, and its hits are joined into a short text.
 */
#include "stats/env_probes.h"
#include "util/product_names.h"

#include <cwctype>

// Any GUID fixed for this build serves; the updater writes the same one.
const wchar_t kBrowserClientStateGuid[] = L"{6A1B7C3D-2E4F-4A5B-9C8D-0E1F2A3B4C5D}";

namespace {

const wchar_t kUninstallRoot[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall";
const wchar_t kBrowserUninstallKey[] =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6";
const wchar_t kBrowserExe[] = L"tavrinvoyage.exe";
const wchar_t kBrowserCoreExe[] = L"tavrinvoyagecore.exe";

// Lengths are compared first, so a name without its extension does not match: "ENTRY.EXE" equals
// "entry.exe", but "entry" does not. Letters are folded one by one under the current C locale.
bool EqualsIgnoreCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::towlower(a[i]) != std::towlower(b[i])) return false;
  }
  return true;
}

// Strips backslashes at both ends, so that a tail or file name can be added with exactly one:
// "C:\Apps\" becomes "C:\Apps". A text of backslashes alone becomes empty.
std::wstring TrimBackslashes(const std::wstring& s) {
  size_t begin = 0, end = s.size();
  while (begin < end && s[begin] == L'\\') ++begin;
  while (end > begin && s[end - 1] == L'\\') --end;
  return s.substr(begin, end - begin);
}

// One internet-cafe rule: a kind of test over its names.
enum class RuleKind { AnyKey, AllKeys, AnyProcess, Service, PathExists };
// Slots without a name are null, and the loops in RuleHits skip them. The Service and PathExists
// kinds read only the first slot, so it must be filled.
struct CafeRule {
  RuleKind kind;
  const wchar_t* names[3];
};

// The rules are alternatives: one hit is enough, and the order only decides how many probes run
// before it. Registry names are relative to HKEY_LOCAL_MACHINE. A new rule with more than three
// names needs a larger array in CafeRule.
const CafeRule kCafeRules[] = {
    {RuleKind::AnyKey, {L"SOFTWARE\\Goyoo\\i8desk"}},
    {RuleKind::AnyProcess, {L"I8DeskCliSvr.exe"}},
    {RuleKind::Service, {L"i8deskclisvr"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\iCafe8"}},
    {RuleKind::AnyProcess, {L"BarServerView.exe", L"BarClientView.exe", L"BarChargesView.exe"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\Sicent\\wx2004Clt"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\wxClient"}},
    {RuleKind::AnyProcess, {L"clsmn.exe", L"wxclient.exe"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\Hintsoft\\PubwinClient"}},
    {RuleKind::AnyProcess, {L"pubwinclient.exe"}},
    {RuleKind::AllKeys, {L"SoftWare\\StntManager", L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX"}},
    {RuleKind::AllKeys,
     {L"SOFTWARE\\EYOOCLIENTSTATUS", L"SYSTEM\\CurrentControlSet\\Services\\stpdrive",
      L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX"}},
    {RuleKind::PathExists, {L"D:\\HintSoft\\GameMenu"}},
    {RuleKind::AnyProcess, {L"ManagerConsole.exe", L"HintClient.exe"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\Rzx", L"SOFTWARE\\Rzx Network"}},
    {RuleKind::AnyProcess, {L"Rzxclient.exe", L"RzxMon.exe"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\QYsoft\\YBTClient", L"SOFTWARE\\Rainsoft"}},
    {RuleKind::AnyProcess, {L"RsClient.exe", L"YBTClient.exe"}},
    {RuleKind::AnyKey, {L"SOFTWARE\\Sunlike"}},
    {RuleKind::AnyProcess, {L"entry.exe", L"iKeeper.exe", L"ssp.exe"}},
};

bool RuleHits(ProbeSystem& sys, const ProcessNameList& names, const CafeRule& rule) {
  switch (rule.kind) {
    case RuleKind::AnyKey:
      for (const wchar_t* name : rule.names) {
        if (name && sys.LocalMachineKeyOpens(name)) return true;
      }
      return false;
    case RuleKind::AllKeys:
      for (const wchar_t* name : rule.names) {
        // One key that does not open rejects the rule. A row without names would pass as a hit, so
        // an AllKeys row needs at least one.
        if (name && !sys.LocalMachineKeyOpens(name)) return false;
      }
      return true;
    case RuleKind::AnyProcess:
      for (const wchar_t* name : rule.names) {
        if (name && HasProcess(names, name)) return true;
      }
      return false;
    case RuleKind::Service:
      return sys.ServiceExists(rule.names[0]);
    case RuleKind::PathExists:
      return sys.PathExists(rule.names[0]);
  }
  return false;
}

// Set the first time a non-empty path is found; kept to the end of the process.
std::wstring& BrowserPathCache() {
  static std::wstring cache;
  return cache;
}
std::wstring& BrowserCorePathCache() {
  static std::wstring cache;
  return cache;
}

// Only a success is cached, so while no browser is found each call searches again. The path is not
// checked for existence here, and a cached one can outlive the file; GetBrowserState tests it with
// PathExists.
std::wstring BrowserExecutablePath(ProbeSystem& sys, std::wstring& cache, const wchar_t* exeName) {
  if (!cache.empty()) return cache;
  std::wstring setup = FindBrowserSetupPath(sys);
  if (setup.empty()) return std::wstring();
  std::wstring path = sys.JoinPath(setup, L"..\\..\\..");
  if (path.empty()) return std::wstring();
  path = sys.JoinPath(path, exeName);
  if (path.empty()) return std::wstring();
  cache = path;
  return path;
}

}  // namespace

bool HasProcess(const ProcessNameList& names, const std::wstring& exeName) {
  for (const std::wstring& name : names) {
    if (EqualsIgnoreCase(name, exeName)) return true;
  }
  return false;
}

int IsInternetCafe(ProbeSystem& sys, ProcessNameList& names) {
  // Listed once, so that all process rules judge the same snapshot; the caller can go on using the
  // list afterwards.
  sys.ListProcesses(names);
  for (const CafeRule& rule : kCafeRules) {
    if (RuleHits(sys, names, rule)) return 1;
  }
  return 0;
}

int GetBrowserState(ProbeSystem& sys) {
  std::wstring main = GetBrowserPath(sys);
  bool mainExists = !main.empty() && sys.PathExists(main);
  std::wstring core = GetBrowserCorePath(sys);
  bool coreExists = !core.empty() && sys.PathExists(core);
  // The key matters only when the core executable stands alone. If the main one exists the answer
  // is 1, whatever this probe says.
  bool keyOpens = sys.KeyOpens(ProbeRoot::CurrentUser, kBrowserUninstallKey, kProbeKeyRead);
  if (mainExists) return 1;
  if (coreExists) return keyOpens ? 2 : 3;
  return 0;
}

std::wstring GetBrowserPath(ProbeSystem& sys) {
  return BrowserExecutablePath(sys, BrowserPathCache(), kBrowserExe);
}

std::wstring GetBrowserCorePath(ProbeSystem& sys) {
  return BrowserExecutablePath(sys, BrowserCorePathCache(), kBrowserCoreExe);
}

void ResetBrowserPathCachesForTesting() {
  BrowserPathCache().clear();
  BrowserCorePathCache().clear();
}

std::wstring FindBrowserSetupPath(ProbeSystem& sys) {
  std::wstring text;
  std::wstring clientState =
      std::wstring(L"Software\\Tavrin\\tavrinvoyage6\\Update\\ClientState\\") + kBrowserClientStateGuid;
  // This value is returned as it stands, without a look at the disk. The places below give only a
  // folder, which must hold one of the two executables to count.
  if (sys.ReadValueString(ProbeRoot::CurrentUser, clientState, L"UninstallString", &text) && !text.empty())
    return text;

  struct Place {
    const wchar_t* key;
    const wchar_t* value;
    const wchar_t* tail;
  };
  static const Place kPlaces[] = {
      {L"Software\\Tavrin\\tavrinvoyage6\\Chrome", L"last_install_path", L"\\tavrinvoyage6\\Application"},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavrinvoyage6.exe", L"Path", L""},
      {L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6", L"InstallLocation", L""},
  };
  for (const Place& place : kPlaces) {
    text.clear();
    if (!sys.ReadValueString(ProbeRoot::CurrentUser, place.key, place.value, &text) || text.empty()) continue;
    // The first place stores a parent folder and needs the tail; the other two name the program
    // folder itself. "C:\Apps\" from the first gives "C:\Apps\tavrinvoyage6\Application".
    std::wstring folder = TrimBackslashes(text) + place.tail;
    std::wstring setup = FindBrowserSetupInDir(sys, folder);
    if (!setup.empty()) return setup;
  }
  return std::wstring();
}

std::wstring FindBrowserSetupInDir(ProbeSystem& sys, const std::wstring& folder) {
  if (folder.empty()) return std::wstring();
  for (const wchar_t* exe : {kBrowserExe, kBrowserCoreExe}) {
    std::wstring path = folder + L"\\" + exe;
    if (!sys.PathExists(path)) continue;
    return folder + L"\\" + sys.FileVersion(path) + L"\\Installer\\setup.exe";
  }
  return std::wstring();
}

bool IsSoftwareInstalled(ProbeSystem& sys, const std::wstring& name) {
  // An empty name would leave the path at the Uninstall key itself, which exists on Windows, and
  // so report a product that is not there.
  if (name.empty()) return false;
  std::wstring path = std::wstring(kUninstallRoot) + L"\\" + name;
  struct Attempt {
    ProbeRoot root;
    uint32_t access;
  };
  // The last attempt reads HKLM's 64-bit view, where 64-bit products register on 64-bit Windows.
  static const Attempt kAttempts[] = {
      {ProbeRoot::CurrentUser, kProbeKeyRead | kProbeKeyWow64_32},
      {ProbeRoot::CurrentUser, kProbeKeyRead},
      {ProbeRoot::LocalMachine, kProbeKeyRead | kProbeKeyWow64_32},
      {ProbeRoot::LocalMachine, kProbeKeyRead | kProbeKeyWow64_64},
  };
  for (const Attempt& attempt : kAttempts) {
    if (sys.KeyOpens(attempt.root, path, attempt.access)) return true;
  }
  return false;
}

std::wstring CompetingProducts(ProbeSystem& sys) {
  static const struct {
    const wchar_t* letter;
    const wchar_t* product;
  } kProducts[] = {
      {L"a", L"QQPCMgr"},
      {L"b", L"Kingsoft Internet Security"},
      {L"c", L"2345PCSafe"},
      {L"d", L"HuorongSysdiag"},
  };
  std::wstring com;
  for (const auto& p : kProducts) {
    if (!IsSoftwareInstalled(sys, p.product)) continue;
    // The separator goes in only when a letter is already there: hits on the first and fourth
    // products give "a|d", no hit gives an empty text.
    if (!com.empty()) com += L'|';
    com += p.letter;
  }
  return com;
}

std::wstring SuiteFlag(ProbeSystem& sys, const std::wstring& suiteDir) {
  // Without a suite folder the relative name would be probed against the current folder.
  if (suiteDir.empty()) return L"0";
  std::wstring path = sys.JoinPath(suiteDir, product::kSuiteProgram);
  // The conditional covers the whole && expression, so a failed join, which gives an empty path,
  // yields "0" without a probe.
  return !path.empty() && sys.PathExists(path) ? L"1" : L"0";
}
