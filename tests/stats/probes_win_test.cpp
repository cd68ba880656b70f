// The environment probes against the real registry (HKCU and HKLM mapped onto scratch keys),
// real files, a real process and the real service manager under Wine.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <string>

#include <test_paths.h>

#include "stats/env_probes.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"

namespace {

using namespace test_support;

// Asks the environment probes, through RealProbeSystem(), about state that the tests build
// themselves: registry keys, empty files and a started process. A test that writes keys makes its
// ScratchRegistry first, so that its writes and the probes both meet the scratch hives. Most tests
// then add one thing at a time and ask again, which ties a changed answer to the key or file just
// added. Touch makes files whose presence alone matters, and Cafe asks with a new process list per
// call.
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
  // The answer stays 0 after this key and after the Run value that follows, and turns 1 with the
  // StntManager key. The keys add up, so the last check runs with all three in place.
  CreateRegKey(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\STVDISKX");
  EXPECT_EQ(Cafe(), 0);
  WriteRegText(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run", L"wxClient",
               L"c:\\wx\\wxclient.exe");
  EXPECT_EQ(Cafe(), 0);
  CreateRegKey(HKEY_LOCAL_MACHINE, L"SoftWare\\StntManager");
  EXPECT_EQ(Cafe(), 1);
}

TEST(RealProbes, InternetCafeProcessIsFoundByItsName) {
  ScratchRegistry registry;
  TempFolder dir(L"cafe");
  // The copy is named rzxMON.exe but looked up as RzxMon.exe, so the test passes only if letter
  // case does not matter.
  std::wstring exe = dir / L"rzxMON.exe";
  ASSERT_TRUE(CopyFileW(ONDREL_TEST_BIN_WIN L"\\stats_idle_fixture.exe", exe.c_str(), FALSE));
  HANDLE process = StartProgram(exe, L"");
  ASSERT_NE(process, nullptr);
  ProcessNameList names;
  int answer = IsInternetCafe(RealProbeSystem(), names);
  TerminateProcess(process, 0);
  // TerminateProcess does not wait for the process to end, and Windows will not delete the file of
  // a running program.
  WaitForSingleObject(process, 5000);
  CloseHandle(process);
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
  CreateRegKey(HKEY_CURRENT_USER, root + L"QQPCMgr");
  CreateRegKey(HKEY_LOCAL_MACHINE, root + L"HuorongSysdiag");
  EXPECT_TRUE(IsSoftwareInstalled(RealProbeSystem(), L"QQPCMgr"));
  EXPECT_TRUE(IsSoftwareInstalled(RealProbeSystem(), L"HuorongSysdiag"));
  // Two products found give two letters joined by "|"; with no keys the same call gave an empty
  // string.
  EXPECT_EQ(CompetingProducts(RealProbeSystem()), L"a|d");
}

TEST(RealProbes, BrowserIsFoundThroughTheRegistryAndItsFiles) {
  ScratchRegistry registry;
  // Cached paths outlive a test, so they are cleared here against earlier answers and again at the
  // end, before the temporary folder they point into is gone.
  ResetBrowserPathCachesForTesting();
  TempFolder browser(L"browser");
  const std::wstring& dir = browser.path();
  // The stored path ends in two backslashes while the expected paths have single ones, so the
  // probe has to trim them.
  WriteRegText(HKEY_CURRENT_USER, L"Software\\Tavrin\\tavrinvoyage6\\Chrome", L"last_install_path",
               dir + L"\\\\");
  std::wstring app = dir + L"\\tavrinvoyage6";
  CreateDirectoryW(app.c_str(), nullptr);
  app += L"\\Application";
  CreateDirectoryW(app.c_str(), nullptr);
  Touch(app + L"\\tavrinvoyagecore.exe");
  EXPECT_EQ(FindBrowserSetupPath(RealProbeSystem()), app + L"\\0.0.0.0\\Installer\\setup.exe");
  EXPECT_EQ(GetBrowserCorePath(RealProbeSystem()), app + L"\\tavrinvoyagecore.exe");
  // The state goes from 3 with only the core file, to 2 with the uninstall key added, to 1 once
  // tavrinvoyage.exe exists too.
  EXPECT_EQ(GetBrowserState(RealProbeSystem()), 3);
  CreateRegKey(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tavrinvoyage6");
  EXPECT_EQ(GetBrowserState(RealProbeSystem()), 2);
  Touch(app + L"\\tavrinvoyage.exe");
  EXPECT_EQ(GetBrowserState(RealProbeSystem()), 1);
  ResetBrowserPathCachesForTesting();
}

TEST(RealProbes, DriveWithoutMediaIsProbedWithoutAnErrorBoxAndTheModeIsRestored) {
  // No such folder on a scratch prefix: the answer is simply no, and no box waits for a click.
  UINT before = SetErrorMode(0);
  // SetErrorMode returns the previous mode, so the mode is read by setting 0 and putting the old
  // value straight back.
  SetErrorMode(before);
  EXPECT_FALSE(RealProbeSystem().PathExists(L"D:\\HintSoft\\GameMenu"));
  EXPECT_FALSE(RealProbeSystem().PathExists(L"Q:\\HintSoft\\GameMenu"));
  UINT after = SetErrorMode(0);
  SetErrorMode(after);
  EXPECT_EQ(after, before);
}

}  // namespace
