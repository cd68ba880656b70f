// The decisions of the environment probes over a made-up machine.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <utility>

#include "stats/env_probes.h"

namespace {

// The fake lower-cases names when storing and when looking up; that is how it ignores case.
std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) c = static_cast<wchar_t>(towlower(c));
  return s;
}

// A machine of registry keys, values, files, processes and services. Key names compare ignoring
// case, as the registry does.
class FakeProbes : public ProbeSystem {
 public:
  std::set<std::pair<int, std::wstring>> keys;  // (root, lower-case path)
  // Kept apart from keys, so a key added to one set is not seen through the other way of opening.
  std::set<std::wstring> lmKeys;                // lower-case, opened with RegOpenKeyW
  // Unlike the key sets, this is matched exactly, so a test must spell path and value name just as
  // the probe does.
  std::map<std::wstring, std::wstring> values;  // "path|value" -> text
  std::set<std::wstring> files;                 // lower-case
  std::map<std::wstring, std::wstring> versions;
  ProcessNameList processes;
  std::set<std::wstring> services;
  bool serviceManagerRefused = false;
  // Root and full access mask of every KeyOpens call, failed ones included, so tests can check the
  // order of the search.
  std::vector<std::pair<int, uint32_t>> keyAttempts;
  // Paths as the probe passed them, before lower-casing.
  std::vector<std::wstring> probedPaths;
  int listCalls = 0;

  void AddKey(ProbeRoot root, const std::wstring& path, uint32_t view = 0) {
    // Packs root and registry view into one number: root 1 without a view is 0x10000, and view
    // bits are added below that. A key is therefore found only through the view it was added
    // under.
    keys.insert({static_cast<int>(root) * 0x10000 + view, Lower(path)});
  }

  bool KeyOpens(ProbeRoot root, const std::wstring& path, uint32_t access) override {
    keyAttempts.push_back({static_cast<int>(root), access});
    // Drops the read rights and keeps the view bits, to match what AddKey stored.
    uint32_t view = access & (kProbeKeyWow64_32 | kProbeKeyWow64_64);
    return keys.count({static_cast<int>(root) * 0x10000 + view, Lower(path)}) != 0;
  }
  bool LocalMachineKeyOpens(const std::wstring& path) override { return lmKeys.count(Lower(path)) != 0; }
  bool ReadValueString(ProbeRoot root, const std::wstring& path, const std::wstring& value,
                       std::wstring* text) override {
    auto it = values.find(path + L"|" + value);
    // Only values under the current user exist on this machine. On failure the caller's text is
    // left untouched.
    if (root != ProbeRoot::CurrentUser || it == values.end()) return false;
    *text = it->second;
    return true;
  }
  bool PathExists(const std::wstring& path) override {
    probedPaths.push_back(path);
    return files.count(Lower(path)) != 0;
  }
  // The shell's join: one backslash between, ".." steps resolved.
  std::wstring JoinPath(const std::wstring& base, const std::wstring& more) override {
    std::vector<std::wstring> parts;
    auto split = [&parts](const std::wstring& s) {
      size_t start = 0;
      // The <= lets the loop see the empty part after a trailing backslash. Empty parts are
      // dropped, so doubled, leading and trailing backslashes vanish from the result.
      while (start <= s.size()) {
        size_t end = s.find(L'\\', start);
        if (end == std::wstring::npos) end = s.size();
        std::wstring part = s.substr(start, end - start);
        if (part == L"..") {
          // The first part, normally the drive, is never removed: "C:\B" with two ".." steps stays
          // at "C:".
          if (parts.size() > 1) parts.pop_back();
        } else if (!part.empty() && part != L".") {
          parts.push_back(part);
        }
        start = end + 1;
      }
    };
    split(base);
    split(more);
    std::wstring out;
    for (const std::wstring& p : parts) out += (out.empty() ? L"" : L"\\") + p;
    return out;
  }
  std::wstring FileVersion(const std::wstring& path) override {
    auto it = versions.find(Lower(path));
    return it == versions.end() ? L"0.0.0.0" : it->second;
  }
  void ListProcesses(ProcessNameList& names) override {
    ++listCalls;
    // Appends to the caller's list and does not clear it.
    names.insert(names.end(), processes.begin(), processes.end());
  }
  bool ServiceExists(const std::wstring& name) override {
    // The looked-up name is lower-cased but the stored one is not, so tests must insert service
    // names in lower case.
    return !serviceManagerRefused && services.count(Lower(name)) != 0;
  }
};

// Passes a new, empty process list each time, so one call cannot reuse the names fetched by
// another.
int Cafe(FakeProbes& sys) {
  ProcessNameList names;
  return IsInternetCafe(sys, names);
}

TEST(InternetCafeProbe, EachSignAloneDecides) {
  struct Sign {
    const wchar_t* what;
    std::vector<std::wstring> keys;
    std::vector<std::wstring> processes;
    const wchar_t* service;
    const wchar_t* path;
    int expected;
  };
  // Process names must match in full, ignoring case: "I8DeskCliSvr.exe.bak" is no sign. STVDISKX
  // and StntManager mean nothing alone but count together, and EYOOCLIENTSTATUS needs both
  // stpdrive and STVDISKX.
  const Sign signs[] = {
      {L"nothing", {}, {}, nullptr, nullptr, 0},
      {L"i8desk key", {L"SOFTWARE\\Goyoo\\i8desk"}, {}, nullptr, nullptr, 1},
      {L"i8desk process, other case", {}, {L"i8deskclisvr.EXE"}, nullptr, nullptr, 1},
      {L"i8desk process with a further extension", {}, {L"I8DeskCliSvr.exe.bak"}, nullptr, nullptr, 0},
      {L"i8desk service", {}, {}, L"i8deskclisvr", nullptr, 1},
      {L"iCafe8", {L"software\\icafe8"}, {}, nullptr, nullptr, 1},
      {L"bar view", {}, {L"BarChargesView.exe"}, nullptr, nullptr, 1},
      {L"wx2004", {L"SOFTWARE\\Sicent\\wx2004Clt"}, {}, nullptr, nullptr, 1},
      {L"wxClient as a key",
       {L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run\\wxClient"},
       {},
       nullptr,
       nullptr,
       1},
      {L"wxclient process", {}, {L"wxclient.exe"}, nullptr, nullptr, 1},
      {L"pubwin key", {L"SOFTWARE\\Hintsoft\\PubwinClient"}, {}, nullptr, nullptr, 1},
      {L"pubwin process", {}, {L"pubwinclient.exe"}, nullptr, nullptr, 1},
      {L"STVDISKX alone", {L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX"}, {}, nullptr, nullptr, 0},
      {L"StntManager alone", {L"SoftWare\\StntManager"}, {}, nullptr, nullptr, 0},
      {L"StntManager and STVDISKX",
       {L"SoftWare\\StntManager", L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX"},
       {},
       nullptr,
       nullptr,
       1},
      {L"EYOO without stpdrive",
       {L"SOFTWARE\\EYOOCLIENTSTATUS", L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX"},
       {},
       nullptr,
       nullptr,
       0},
      {L"EYOO, stpdrive and STVDISKX",
       {L"SOFTWARE\\EYOOCLIENTSTATUS", L"SYSTEM\\CurrentControlSet\\Services\\stpdrive",
        L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX"},
       {},
       nullptr,
       nullptr,
       1},
      {L"game menu folder", {}, {}, nullptr, L"D:\\HintSoft\\GameMenu", 1},
      {L"hint client", {}, {L"HintClient.exe"}, nullptr, nullptr, 1},
      {L"Rzx Network", {L"SOFTWARE\\Rzx Network"}, {}, nullptr, nullptr, 1},
      {L"RzxMon", {}, {L"RzxMon.exe"}, nullptr, nullptr, 1},
      {L"Rainsoft", {L"SOFTWARE\\Rainsoft"}, {}, nullptr, nullptr, 1},
      {L"YBTClient process", {}, {L"YBTClient.exe"}, nullptr, nullptr, 1},
      {L"Sunlike", {L"SOFTWARE\\Sunlike"}, {}, nullptr, nullptr, 1},
      {L"ssp", {}, {L"ssp.exe"}, nullptr, nullptr, 1},
      {L"ordinary processes", {}, {L"explorer.exe", L"svchost.exe"}, nullptr, nullptr, 0},
  };
  for (const Sign& s : signs) {
    // A new machine for each row, so no sign carries over to the next.
    FakeProbes sys;
    for (const std::wstring& k : s.keys) sys.lmKeys.insert(Lower(k));
    sys.processes = s.processes;
    if (s.service) sys.services.insert(s.service);
    if (s.path) sys.files.insert(Lower(s.path));
    EXPECT_EQ(Cafe(sys), s.expected) << testing::PrintToString(std::wstring(s.what));
    // The processes are listed exactly once per probe, whether a key has already decided or
    // nothing matches.
    EXPECT_EQ(sys.listCalls, 1);
  }
}

TEST(InternetCafeProbe, WithoutServiceManagerRightsTheOtherRulesStillRun) {
  FakeProbes sys;
  sys.serviceManagerRefused = true;
  sys.services.insert(L"i8deskclisvr");
  // The service is there but cannot be seen, so nothing else points to a cafe. The process added
  // next decides without it.
  EXPECT_EQ(Cafe(sys), 0);
  sys.processes = {L"entry.exe"};
  EXPECT_EQ(Cafe(sys), 1);
}

TEST(InternetCafeProbe, ValueUnderRunKeyIsNotASign) {
  FakeProbes sys;
  // An autostart entry is a value under Run. The probe asks for a subkey named wxClient, as in the
  // table above, so the value must not count even though the Run key itself opens.
  sys.values[L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run|wxClient"] = L"c:\\wx\\wxclient.exe";
  sys.lmKeys.insert(Lower(L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run"));
  EXPECT_EQ(Cafe(sys), 0);
}

const wchar_t kClientState[] =
    L"Software\\Tavrin\\tavrinvoyage6\\Update\\ClientState\\{6A1B7C3D-2E4F-4A5B-9C8D-0E1F2A3B4C5D}";
const wchar_t kChromeKey[] = L"Software\\Tavrin\\tavrinvoyage6\\Chrome";
const wchar_t kAppPathKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavrinvoyage6.exe";
const wchar_t kUninstallKey[] = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6";

// The browser paths are cached for the whole process. Without the reset, a path found by one test
// would answer in the next.
class BrowserProbe : public testing::Test {
 protected:
  void SetUp() override { ResetBrowserPathCachesForTesting(); }
  void TearDown() override { ResetBrowserPathCachesForTesting(); }
  FakeProbes sys;
};

TEST_F(BrowserProbe, PresenceCodeFollowsTheTwoExecutablesAndTheUninstallKey) {
  struct Case {
    bool main, core, key;
    int code;
  };
  // The main executable gives 1 whatever else is there. The core alone gives 2 with the uninstall
  // key and 3 without it. The key without any executable gives 0.
  const Case cases[] = {
      {false, false, false, 0}, {false, false, true, 0}, {true, false, false, 1},
      {true, true, true, 1},    {false, true, true, 2},  {false, true, false, 3},
  };
  for (const Case& c : cases) {
    // Needed for each row as well, since every row describes a different machine.
    ResetBrowserPathCachesForTesting();
    FakeProbes machine;
    // The executables are expected three levels above this file: dropping setup.exe, Installer and
    // the version folder leaves C:\B.
    machine.values[std::wstring(kClientState) + L"|UninstallString"] =
        L"C:\\B\\13.0.1.2\\Installer\\setup.exe";
    if (c.main) machine.files.insert(Lower(L"C:\\B\\tavrinvoyage.exe"));
    if (c.core) machine.files.insert(Lower(L"C:\\B\\tavrinvoyagecore.exe"));
    if (c.key)
      machine.AddKey(ProbeRoot::CurrentUser,
                     L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6", 0);
    EXPECT_EQ(GetBrowserState(machine), c.code) << c.main << c.core << c.key;
  }
}

TEST_F(BrowserProbe, UninstallKeyOnlyCountsUnderCurrentUser) {
  sys.values[std::wstring(kClientState) + L"|UninstallString"] = L"C:\\B\\1.0\\Installer\\setup.exe";
  sys.files.insert(Lower(L"C:\\B\\tavrinvoyagecore.exe"));
  sys.AddKey(ProbeRoot::LocalMachine,
             L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6", 0);
  // The same answer as for a core without any uninstall key.
  EXPECT_EQ(GetBrowserState(sys), 3);
}

TEST_F(BrowserProbe, StaleClientStateStillDecidesThePaths) {
  sys.values[std::wstring(kClientState) + L"|UninstallString"] = L"C:\\Gone\\2.0\\Installer\\setup.exe";
  sys.values[std::wstring(kChromeKey) + L"|last_install_path"] = L"C:\\Data";
  sys.files.insert(Lower(L"C:\\Data\\tavrinvoyage6\\Application\\tavrinvoyage.exe"));
  // The path comes from the client state without a check that it exists. The working copy under
  // C:\Data is not considered, so the state below is 0.
  EXPECT_EQ(GetBrowserPath(sys), L"C:\\Gone\\tavrinvoyage.exe");
  EXPECT_EQ(GetBrowserState(sys), 0);
}

TEST_F(BrowserProbe, SetupPathSearchTriesEachPlaceInOrder) {
  struct Case {
    const wchar_t* what;
    std::vector<std::pair<std::wstring, std::wstring>> values;
    std::vector<std::wstring> files;
    const wchar_t* setup;
  };
  // A place with an empty value or a folder without executables is passed over for another.
  // last_install_path gets tavrinvoyage6\Application appended, and stray backslashes around a
  // folder are dropped, so "\C:\U\" becomes C:\U. The setup path is built from the folder and the
  // executable's version; no row has a setup.exe on disk.
  const Case cases[] = {
      {L"nothing", {}, {}, L""},
      {L"empty UninstallString passed over",
       {{std::wstring(kClientState) + L"|UninstallString", L""},
        {std::wstring(kAppPathKey) + L"|Path", L"C:\\P\\"}},
       {L"C:\\P\\tavrinvoyage.exe"},
       L"C:\\P\\0.0.0.0\\Installer\\setup.exe"},
      {L"last_install_path with trailing backslashes",
       {{std::wstring(kChromeKey) + L"|last_install_path", L"C:\\Data\\\\"}},
       {L"C:\\Data\\tavrinvoyage6\\Application\\tavrinvoyagecore.exe"},
       L"C:\\Data\\tavrinvoyage6\\Application\\13.0.1.2\\Installer\\setup.exe"},
      {L"folder without executables passed over",
       {{std::wstring(kChromeKey) + L"|last_install_path", L"C:\\Empty"},
        {std::wstring(kUninstallKey) + L"|InstallLocation", L"\\C:\\U\\"}},
       {L"C:\\U\\tavrinvoyage.exe"},
       L"C:\\U\\0.0.0.0\\Installer\\setup.exe"},
  };
  for (const Case& c : cases) {
    FakeProbes machine;
    for (const auto& v : c.values) machine.values[v.first] = v.second;
    for (const std::wstring& f : c.files) machine.files.insert(Lower(f));
    machine.versions[Lower(L"C:\\Data\\tavrinvoyage6\\Application\\tavrinvoyagecore.exe")] = L"13.0.1.2";
    // The caches are not reset between rows, so the search has to read each machine afresh.
    EXPECT_EQ(FindBrowserSetupPath(machine), c.setup) << testing::PrintToString(std::wstring(c.what));
  }
}

TEST_F(BrowserProbe, MainExecutableIsPreferredInAFolderHoldingBoth) {
  sys.files.insert(Lower(L"C:\\F\\tavrinvoyage.exe"));
  sys.files.insert(Lower(L"C:\\F\\tavrinvoyagecore.exe"));
  sys.versions[Lower(L"C:\\F\\tavrinvoyage.exe")] = L"1.2.3.4";
  sys.versions[Lower(L"C:\\F\\tavrinvoyagecore.exe")] = L"9.9.9.9";
  EXPECT_EQ(FindBrowserSetupInDir(sys, L"C:\\F"), L"C:\\F\\1.2.3.4\\Installer\\setup.exe");
  EXPECT_EQ(FindBrowserSetupInDir(sys, L""), L"");
}

TEST_F(BrowserProbe, FoundPathIsKeptForTheProcess) {
  sys.values[std::wstring(kClientState) + L"|UninstallString"] = L"C:\\B\\1\\Installer\\setup.exe";
  EXPECT_EQ(GetBrowserCorePath(sys), L"C:\\B\\tavrinvoyagecore.exe");
  // With the registry values gone, only the remembered path can still give this answer.
  sys.values.clear();
  EXPECT_EQ(GetBrowserCorePath(sys), L"C:\\B\\tavrinvoyagecore.exe");
}

TEST(SoftwareProbe, UninstallKeyIsLookedForInFourPlacesInOrder) {
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\HuorongSysdiag";
  struct Case {
    ProbeRoot root;
    uint32_t view;
    size_t attempts;
  };
  // Each row puts the key in one place only. The number of attempts shows both its position in the
  // order and that the search stops at the first hit.
  const Case cases[] = {
      {ProbeRoot::CurrentUser, kProbeKeyWow64_32, 1},
      {ProbeRoot::CurrentUser, 0, 2},
      {ProbeRoot::LocalMachine, kProbeKeyWow64_32, 3},
      {ProbeRoot::LocalMachine, kProbeKeyWow64_64, 4},
  };
  for (const Case& c : cases) {
    FakeProbes sys;
    sys.AddKey(c.root, key, c.view);
    EXPECT_TRUE(IsSoftwareInstalled(sys, L"HuorongSysdiag")) << c.attempts;
    EXPECT_EQ(sys.keyAttempts.size(), c.attempts);
  }
  FakeProbes none;
  EXPECT_FALSE(IsSoftwareInstalled(none, L"HuorongSysdiag"));
  // Asserted before the entries are read by index. In the pairs, 0 is the current user and 1 the
  // local machine.
  ASSERT_EQ(none.keyAttempts.size(), 4u);
  EXPECT_EQ(none.keyAttempts[0], std::make_pair(0, kProbeKeyRead | kProbeKeyWow64_32));
  EXPECT_EQ(none.keyAttempts[1], std::make_pair(0, kProbeKeyRead));
  EXPECT_EQ(none.keyAttempts[2], std::make_pair(1, kProbeKeyRead | kProbeKeyWow64_32));
  EXPECT_EQ(none.keyAttempts[3], std::make_pair(1, kProbeKeyRead | kProbeKeyWow64_64));
  EXPECT_FALSE(IsSoftwareInstalled(none, L""));
}

TEST(SoftwareProbe, CompetingProductsAreLettersJoinedByBars) {
  struct Case {
    std::vector<std::wstring> installed;
    const wchar_t* com;
  };
  // QQPCMgr is a, Kingsoft Internet Security b, 2345PCSafe c and HuorongSysdiag d. Letters come
  // out in alphabetical order whatever order the row lists, and a missing product leaves no gap:
  // a|b|d.
  const Case cases[] = {
      {{}, L""},
      {{L"QQPCMgr"}, L"a"},
      {{L"HuorongSysdiag"}, L"d"},
      {{L"QQPCMgr", L"Kingsoft Internet Security", L"HuorongSysdiag"}, L"a|b|d"},
      {{L"2345PCSafe", L"HuorongSysdiag", L"QQPCMgr", L"Kingsoft Internet Security"}, L"a|b|c|d"},
  };
  for (const Case& c : cases) {
    FakeProbes sys;
    for (const std::wstring& p : c.installed)
      sys.AddKey(ProbeRoot::CurrentUser, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\" + p,
                 kProbeKeyWow64_32);
    EXPECT_EQ(CompetingProducts(sys), c.com);
  }
}

TEST(SuiteProbe, NoSuiteFolderMeansNoSuiteAndNoRelativeProbe) {
  FakeProbes sys;
  // A bare file name is planted so that a probe with an empty folder would find it. The answer
  // must be "0" with no path probed at all.
  sys.files.insert(L"tavringuard.exe");
  EXPECT_EQ(SuiteFlag(sys, L""), L"0");
  EXPECT_TRUE(sys.probedPaths.empty());
  sys.files.insert(Lower(L"C:\\Suite\\tavringuard.exe"));
  EXPECT_EQ(SuiteFlag(sys, L"C:\\Suite"), L"1");
  // The suite exists, but in another folder, so the flag depends on the folder that was passed in.
  EXPECT_EQ(SuiteFlag(sys, L"C:\\Other"), L"0");
}

}  // namespace
