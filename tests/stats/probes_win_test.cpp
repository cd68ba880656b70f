// The environment probes against the real registry (HKCU and HKLM mapped onto scratch keys),
// real files, a real process and the real service manager under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include <test_paths.h>

#include "stats/env_probes.h"

namespace {

// Maps HKCU and HKLM onto fresh subkeys of a scratch key for the life of the test.
class ScratchRegistry {
 public:
  ScratchRegistry() {
    std::wstring base = L"Software\\OndrelTests\\stats_probes_" + std::to_wstring(GetCurrentProcessId());
    RegDeleteTreeish(base);
    RegCreateKeyExW(HKEY_CURRENT_USER, (base + L"\\hkcu").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hkcu,
                    nullptr);
    RegCreateKeyExW(HKEY_CURRENT_USER, (base + L"\\hklm").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &hklm,
                    nullptr);
    RegOverridePredefKey(HKEY_CURRENT_USER, hkcu);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, hklm);
    path = base;
  }
  ~ScratchRegistry() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegOverridePredefKey(HKEY_LOCAL_MACHINE, nullptr);
    RegCloseKey(hkcu);
    RegCloseKey(hklm);
    RegDeleteTreeish(path);
  }
  static void CreateKey(HKEY root, const std::wstring& sub) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
  }
  static void SetString(HKEY root, const std::wstring& sub, const wchar_t* name, const std::wstring& value) {
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(root, sub.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                   static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
  }

 private:
  static void RegDeleteTreeish(const std::wstring& sub) { SHDeleteKeyW(HKEY_CURRENT_USER, sub.c_str()); }
  HKEY hkcu = nullptr, hklm = nullptr;
  std::wstring path;
};

std::wstring TempFolder(const wchar_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::wstring dir = std::wstring(temp) + name + std::to_wstring(GetCurrentProcessId());
  CreateDirectoryW(dir.c_str(), nullptr);
  return dir;
}

void Touch(const std::wstring& path) {
  HANDLE f = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(f, INVALID_HANDLE_VALUE);
  CloseHandle(f);
}

int Cafe() {
  ProcessNameList names;
  return IsInternetCafe(RealProbeSystem(), names);
}

TEST(RealProbes, InternetCafeKeysCountOnlyAsTheirRulesSay) {
  ScratchRegistry registry;
  EXPECT_EQ(Cafe(), 0);
  ScratchRegistry::CreateKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX");
  EXPECT_EQ(Cafe(), 0);
  ScratchRegistry::SetString(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"wxClient",
                             L"c:\\wx\\wxclient.exe");
  EXPECT_EQ(Cafe(), 0);
  ScratchRegistry::CreateKey(HKEY_LOCAL_MACHINE, L"SoftWare\\StntManager");
  EXPECT_EQ(Cafe(), 1);
}

TEST(RealProbes, InternetCafeProcessIsFoundByItsName) {
  ScratchRegistry registry;
  std::wstring dir = TempFolder(L"ondrel_cafe_");
  std::wstring exe = dir + L"\\rzxMON.exe";
  ASSERT_TRUE(CopyFileW(ONDREL_TEST_BIN_WIN L"\\stats_idle_fixture.exe", exe.c_str(), FALSE));
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  ASSERT_TRUE(CreateProcessW(exe.c_str(), nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi));
  ProcessNameList names;
  int answer = IsInternetCafe(RealProbeSystem(), names);
  TerminateProcess(pi.hProcess, 0);
  WaitForSingleObject(pi.hProcess, 5000);
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  DeleteFileW(exe.c_str());
  RemoveDirectoryW(dir.c_str());
  EXPECT_TRUE(HasProcess(names, L"RzxMon.exe"));
  EXPECT_EQ(answer, 1);
}

TEST(RealProbes, ServiceTestSeesRealServicesByName) {
  EXPECT_TRUE(RealProbeSystem().ServiceExists(L"rpcss"));
  EXPECT_FALSE(RealProbeSystem().ServiceExists(L"i8deskclisvr"));
}

TEST(RealProbes, SoftwareUninstallKeysAreFoundInEitherHive) {
  ScratchRegistry registry;
  const std::wstring root = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";
  EXPECT_EQ(CompetingProducts(RealProbeSystem()), L"");
  ScratchRegistry::CreateKey(HKEY_CURRENT_USER, root + L"QQPCMgr");
  ScratchRegistry::CreateKey(HKEY_LOCAL_MACHINE, root + L"HuorongSysdiag");
  EXPECT_TRUE(IsSoftwareInstalled(RealProbeSystem(), L"QQPCMgr"));
  EXPECT_TRUE(IsSoftwareInstalled(RealProbeSystem(), L"HuorongSysdiag"));
  EXPECT_EQ(CompetingProducts(RealProbeSystem()), L"a|d");
}

TEST(RealProbes, BrowserIsFoundThroughTheRegistryAndItsFiles) {
  ScratchRegistry registry;
  ResetBrowserPathCachesForTesting();
  std::wstring dir = TempFolder(L"ondrel_browser_");
  ScratchRegistry::SetString(HKEY_CURRENT_USER, L"Software\\Tavrin\\tavrinvoyage6\\Chrome", L"last_install_path",
                             dir + L"\\\\");
  std::wstring app = dir + L"\\tavrinvoyage6";
  CreateDirectoryW(app.c_str(), nullptr);
  app += L"\\Application";
  CreateDirectoryW(app.c_str(), nullptr);
  Touch(app + L"\\tavrinvoyagecore.exe");
  EXPECT_EQ(FindBrowserSetupPath(RealProbeSystem()), app + L"\\0.0.0.0\\Installer\\setup.exe");
  EXPECT_EQ(GetBrowserCorePath(RealProbeSystem()), app + L"\\tavrinvoyagecore.exe");
  EXPECT_EQ(GetBrowserState(RealProbeSystem()), 3);
  ScratchRegistry::CreateKey(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6");
  EXPECT_EQ(GetBrowserState(RealProbeSystem()), 2);
  Touch(app + L"\\tavrinvoyage.exe");
  EXPECT_EQ(GetBrowserState(RealProbeSystem()), 1);
  DeleteFileW((app + L"\\tavrinvoyage.exe").c_str());
  DeleteFileW((app + L"\\tavrinvoyagecore.exe").c_str());
  RemoveDirectoryW(app.c_str());
  RemoveDirectoryW((dir + L"\\tavrinvoyage6").c_str());
  RemoveDirectoryW(dir.c_str());
  ResetBrowserPathCachesForTesting();
}

TEST(RealProbes, DriveWithoutMediaIsProbedWithoutAnErrorBoxAndTheModeIsRestored) {
  // No such folder on a scratch prefix: the answer is simply no, and no box waits for a click.
  UINT before = SetErrorMode(0);
  SetErrorMode(before);
  EXPECT_FALSE(RealProbeSystem().PathExists(L"D:\\HintSoft\\GameMenu"));
  EXPECT_FALSE(RealProbeSystem().PathExists(L"Q:\\HintSoft\\GameMenu"));
  UINT after = SetErrorMode(0);
  SetErrorMode(after);
  EXPECT_EQ(after, before);
}

}  // namespace
