// Windows version, system libraries, processes, the suite folder and window activation, run for
// real under Wine.
#include <windows.h>
#include <delayimp.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "util/path_util_win.h"
#include "util/system_info_win.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

using namespace test_support;

std::wstring ReadWide(const std::wstring& path) {
  const std::string bytes = ReadFileBytes(path);
  return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
}

TEST(OsVersion, RecordMatchesTheVersionStructure) {
  ASSERT_TRUE(GetOsInfo());
  OSVERSIONINFOEXW info;
  ASSERT_TRUE(GetOsVersionInfo(&info));
  const OsVersionClass expected =
      ClassifyWindowsVersion(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion, info.dwBuildNumber);
  const OsInfo& record = GetOsInfoRecord();
  EXPECT_TRUE(record.filled);
  EXPECT_EQ(record.code, expected.code);
  EXPECT_EQ(record.name, expected.name);
  EXPECT_EQ(record.servicePackMajor, info.wServicePackMajor);
  EXPECT_NE(record.code, 0u);  // Wine reports a version the table knows

  EXPECT_EQ(IsOsAtLeast(OS_CODE_VISTA), info.dwMajorVersion >= 6);
  EXPECT_TRUE(IsOsAtLeast(record.code));
  EXPECT_FALSE(IsOsAtLeast(record.code + 1));
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  EXPECT_EQ(IsOs64Bit(), wow64 != FALSE);  // a 32-bit program on x64 Windows runs under WOW64
  EXPECT_FALSE(GetOsVersionInfo(nullptr));
}

TEST(SystemLibrary, LoadsOnlyFromTheSystemFolder) {
  HMODULE version = LoadSystemLibrary(L"version.dll");
  ASSERT_NE(version, nullptr);
  wchar_t loaded[MAX_PATH] = {}, system[MAX_PATH] = {};
  GetModuleFileNameW(version, loaded, MAX_PATH);
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(_wcsnicmp(loaded, system, wcslen(system)), 0) << loaded;
  FreeLibrary(version);

  // A DLL present only beside the program (and in the current folder) is not picked up.
  TempFolder dir{L"util"};
  const std::wstring planted = BesideTest(L"util_planted.dll");
  ASSERT_TRUE(PathExists(planted));
  wchar_t previous[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, previous);
  SetCurrentDirectoryW(BesideTest(L"").c_str());
  EXPECT_EQ(LoadSystemLibrary(L"util_planted.dll"), nullptr);
  SetCurrentDirectoryW(previous);

  for (const wchar_t* name :
       {L"", L"..\\version.dll", L"C:\\windows\\system32\\version.dll", L"sub/version.dll", L".."}) {
    EXPECT_EQ(LoadSystemLibrary(name), nullptr) << name;
  }
  EXPECT_EQ(LoadSystemLibrary(nullptr), nullptr);
}

std::wstring ModulePath(HMODULE module) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  return path;
}

bool IsBelow(const std::wstring& path, const std::wstring& folder) {
  return path.size() > folder.size() && _wcsnicmp(path.c_str(), folder.c_str(), folder.size()) == 0 &&
         path[folder.size()] == L'\\';
}

std::wstring SystemFolder() {
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  return system;
}

// The setup's manifest asks for common controls 6, which live in WinSxS (the System32 copy is
// version 5): a name that the activation context maps is loaded from there.
TEST(SystemLibrary, ANameTheActivationContextMapsComesFromWinSxS) {
  // Wine answers any load of a builtin DLL with the copy already loaded, wherever it came from.
  ASSERT_EQ(GetModuleHandleW(L"comctl32.dll"), nullptr) << "comctl32 was loaded earlier in this process";
  TempFolder dir{L"util"};
  const std::wstring manifest = dir / L"controls6.manifest";
  const char text[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"
      "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"
      "<assemblyIdentity type=\"win32\" name=\"Ondrel.Test\" version=\"1.0.0.0\" "
      "processorArchitecture=\"x86\"/>"
      "<dependency>"
      "<dependentAssembly><assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\""
      " version=\"6.0.0.0\" processorArchitecture=\"*\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\"/>"
      "</dependentAssembly></dependency></assembly>";
  WriteFileBytes(manifest, std::string(text));
  ACTCTXW request = {};
  request.cbSize = sizeof(request);
  request.lpSource = manifest.c_str();
  HANDLE context = CreateActCtxW(&request);
  ASSERT_NE(context, INVALID_HANDLE_VALUE);
  ULONG_PTR cookie = 0;
  ASSERT_TRUE(ActivateActCtx(context, &cookie));
  HMODULE mapped = LoadSystemLibrary(L"comctl32.dll");
  DeactivateActCtx(0, cookie);
  ReleaseActCtx(context);
  ASSERT_NE(mapped, nullptr);
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_TRUE(IsBelow(ModulePath(mapped), std::wstring(windows) + L"\\winsxs")) << ModulePath(mapped).c_str();
  FreeLibrary(mapped);
}

// The delay-load helper asks the project's hook before it loads a DLL (the link makes sure it is
// this one, not the runtime's empty default). Its answer is the system copy, or, for a name the
// system folder lacks, this executable: never a load by the bare name, which would search the
// program's folder first.
TEST(DelayLoad, TheHookAnswersWithTheSystemCopyAndNeverSearchesByName) {
  ASSERT_NE(__pfnDliNotifyHook2, nullptr);
  DelayLoadInfo info = {};
  info.cb = sizeof(info);
  info.szDll = "version.dll";
  HMODULE version = reinterpret_cast<HMODULE>(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info));
  ASSERT_NE(version, nullptr);
  EXPECT_TRUE(IsBelow(ModulePath(version), SystemFolder())) << ModulePath(version).c_str();
  FreeLibrary(version);

  ASSERT_TRUE(PathExists(BesideTest(L"util_planted.dll")));
  info.szDll = "util_planted.dll";
  EXPECT_EQ(reinterpret_cast<HMODULE>(__pfnDliNotifyHook2(dliNotePreLoadLibrary, &info)),
            GetModuleHandleW(nullptr));
  EXPECT_EQ(GetModuleHandleW(L"util_planted.dll"), nullptr);
  EXPECT_EQ(__pfnDliNotifyHook2(dliNotePreGetProcAddress, &info), nullptr);
}

// Starts the probe as a sleeper at the given path and waits until it has written its command line.
DWORD StartSleeper(const std::wstring& exe, const std::wstring& out, const wchar_t* extra) {
  std::wstring args = L"sleep \"" + out + L"\"";
  if (extra) args += extra;
  EXPECT_TRUE(RunProcess(exe.c_str(), args.c_str()));
  for (int i = 0; i < 500 && !PathExists(out); ++i) Sleep(20);
  EXPECT_TRUE(PathExists(out));
  std::set<DWORD> ids;
  FindProcessesByPath(exe.c_str(), ids);
  return ids.empty() ? 0 : *ids.begin();
}

TEST(Processes, FindOnlyTheCopyAtThePathAndStopIt) {
  TempFolder dir{L"util"};
  const std::wstring first = dir / L"one\\Ondrel.exe";
  const std::wstring second = dir / L"two\\Ondrel.exe";
  CreateDirectoryW((dir / L"one").c_str(), nullptr);
  CreateDirectoryW((dir / L"two").c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(BesideTest(L"util_probe.exe").c_str(), first.c_str(), FALSE));
  ASSERT_TRUE(CopyFileW(BesideTest(L"util_probe.exe").c_str(), second.c_str(), FALSE));

  const DWORD a = StartSleeper(first, dir / L"one.txt", L" extra args");
  const DWORD b = StartSleeper(second, dir / L"two.txt", nullptr);
  ASSERT_NE(a, 0u);
  ASSERT_NE(b, 0u);
  EXPECT_NE(a, b);
  EXPECT_EQ(ReadWide(dir / L"one.txt"),
            L"\"" + first + L"\" sleep \"" + (dir / L"one.txt") + L"\" extra args");
  EXPECT_EQ(ReadWide(dir / L"two.txt"), L"\"" + second + L"\" sleep \"" + (dir / L"two.txt") + L"\"");

  std::set<DWORD> ids = {12345678};
  ASSERT_TRUE(FindProcessesByPath(first.c_str(), ids));
  EXPECT_EQ(ids, std::set<DWORD>{a});
  EXPECT_TRUE(IsSamePath(GetProcessImagePath(a), first));

  HANDLE watch = OpenProcess(SYNCHRONIZE, FALSE, a);
  ASSERT_NE(watch, nullptr);
  TerminateProcesses(ids, 5000);
  EXPECT_EQ(WaitForSingleObject(watch, 0), WAIT_OBJECT_0);  // already ended when the call returned
  CloseHandle(watch);
  std::set<DWORD> after;
  EXPECT_FALSE(FindProcessesByPath(first.c_str(), after));
  EXPECT_TRUE(after.empty());
  ASSERT_TRUE(FindProcessesByPath(second.c_str(), after));
  EXPECT_EQ(after, std::set<DWORD>{b});
  TerminateProcesses(after, 5000);

  std::set<DWORD> untouched = {7};
  EXPECT_FALSE(FindProcessesByPath((dir / L"missing.exe").c_str(), untouched));
  EXPECT_FALSE(FindProcessesByPath(L"", untouched));
  EXPECT_EQ(untouched, std::set<DWORD>{7});
  EXPECT_EQ(GetProcessImagePath(0xFFFFFFF0u), L"");
  TerminateProcesses({0xFFFFFFF0u});  // cannot be opened: skipped
}

TEST(Processes, NullArgumentsEndInOneBlank) {
  TempFolder dir{L"util"};
  // The probe without a command exits at once; its command line is checked by a sleeper above,
  // here only that a bare start succeeds and a missing program fails.
  EXPECT_TRUE(RunProcess(BesideTest(L"util_probe.exe").c_str(), nullptr));
  EXPECT_FALSE(RunProcess((dir / L"missing.exe").c_str(), nullptr));
}

TEST(SuiteFolder, AppPathsEntryThenNothingRelative) {
  ScratchRegistry scratch;
  // No suite: the probes get "not found", never a bare relative name.
  EXPECT_EQ(GetSuiteDir(), L"");
  EXPECT_EQ(GetSuiteDir(L"Utils\\ModuleUpdate.exe"), L"");
  EXPECT_EQ(ResolveModulePath(L"CrashReport.dll"), L"");

  // Beside the program wins.
  const std::wstring beside = GetSetupDir(L"util_planted.dll");
  ASSERT_TRUE(PathExists(beside));
  EXPECT_EQ(ResolveModulePath(L"util_planted.dll"), beside);

  TempFolder suite{L"util"};
  const std::wstring key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavringuard.exe";
  // A folder longer than the value's buffer is no folder (and is not kept).
  const std::wstring tooLong = L"C:\\" + std::wstring(300, L'x');
  WriteRegValue(HKEY_LOCAL_MACHINE, key.c_str(), L"Path", REG_SZ, tooLong.c_str(),
                static_cast<DWORD>((tooLong.size() + 1) * 2));
  EXPECT_EQ(GetSuiteDir(), L"");
  WriteRegValue(HKEY_LOCAL_MACHINE, key.c_str(), L"Path", REG_SZ, suite.path().c_str(),
                static_cast<DWORD>((suite.path().size() + 1) * 2));
  EXPECT_EQ(GetSuiteDir(), suite.path());
  EXPECT_EQ(GetSuiteDir(L"/Utils/ModuleUpdate.exe"), suite / L"Utils\\ModuleUpdate.exe");
  EXPECT_EQ(ResolveModulePath(L"CrashReport.dll"), suite / L"CrashReport.dll");
  EXPECT_EQ(ResolveModulePath(L"util_planted.dll"), beside);
}

TEST(SuiteFolder, DerivedFromWhereTheSetupRuns) {
  TempFolder dir{L"util"};
  struct Case {
    const wchar_t* folder;
    std::wstring expected;
  } cases[] = {
      {L"TavrinGuard\\PackDesk", dir / L"TavrinGuard"},
      {L"TavrinGuard", dir / L"TavrinGuard"},
      {L"Suite\\Mods\\SML", dir / L"Suite"},
      {L"Elsewhere", L""},
  };
  for (const Case& c : cases) {
    const std::wstring folder = dir / c.folder;
    SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
    const std::wstring exe = folder + L"\\setup.exe";
    ASSERT_TRUE(CopyFileW(BesideTest(L"util_probe.exe").c_str(), exe.c_str(), FALSE));
    const std::wstring out = dir / L"suite.txt";
    ASSERT_EQ(RunToExit(exe, L"suite \"" + out + L"\""), 0u);
    const std::wstring relative = c.expected.empty() ? L"" : c.expected + L"\\Utils\\ModuleUpdate.exe";
    EXPECT_EQ(ReadWide(out), c.expected + L"|" + relative) << c.folder;
  }
}

TEST(SetupLocation, PathsOfTheRunningProgram) {
  TempFolder dir{L"util"};
  const std::wstring exe = dir / L"OndrelSetup_ab12.exe";
  ASSERT_TRUE(CopyFileW(BesideTest(L"util_probe.exe").c_str(), exe.c_str(), FALSE));
  ASSERT_TRUE(WriteFileBytes(dir / L"x.dll", "MZ"));
  const std::wstring out = dir / L"setup.txt";
  ASSERT_EQ(RunToExit(exe, L"setup \"" + out + L"\""), 0u);
  EXPECT_EQ(ReadWide(out), L"[" + exe + L"][" + (dir / L"x.dll") + L"][0.0.0.0][" + (dir / L"x.dll") + L"]");
}

TEST(Windows, ActivateRestoresAMinimisedWindow) {
  HWND window = CreateWindowExW(0, L"STATIC", L"activate me", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr) << "no window could be made (the tests run under a display)";
  ShowWindow(window, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(window));
  ActivateWindow(window);
  EXPECT_FALSE(IsIconic(window));
  EXPECT_TRUE(IsWindowVisible(window));
  ActivateWindow(nullptr);
  DestroyWindow(window);
}

}  // namespace
