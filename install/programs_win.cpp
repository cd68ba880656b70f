#include <windows.h>
#include <shellapi.h>
#include <shlwapi.h>

#include <set>
#include <string>
#include <vector>

#include <build_settings.h>

#include "install/engine_log.h"
#include "install/extract_files.h"
#include "install/install_rules.h"
#include "install/install_steps_win.h"
#include "install/setup_helper.h"
#include "install/setup_helper_testing.h"
#include "install/setup_host.h"
#include "trust/trust_answers_win.h"
#include "util/heap_string.h"
#include "util/path_util_win.h"
#include "util/product_names.h"
#include "util/product_state_win.h"
#include "util/system_info_win.h"
#include "util/handles_win.h"

namespace {

// How long the stopped programs get to end before the install goes on (it then still waits its
// fixed second).
constexpr DWORD kStopWaitMs = 5000;

SignedFileCheck signedFileCheck = nullptr;

// "Path" of an App Paths key under HKEY_LOCAL_MACHINE in the 32-bit view; false when the key or
// the value cannot be read.
bool readMachineAppPath(const wchar_t* program, std::wstring& out) {
  std::wstring subkey = std::wstring(product::kMachineAppPathsRoot) + program;
  UniqueHkey key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, subkey.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, key.put()) !=
      ERROR_SUCCESS) {
    return false;
  }
  wchar_t buffer[261] = {};
  // One character less than the buffer, so the text read is always terminated.
  DWORD size = (sizeof(buffer) / sizeof(buffer[0]) - 1) * sizeof(wchar_t);
  if (RegQueryValueExW(key.get(), L"Path", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size) !=
      ERROR_SUCCESS) {
    return false;
  }
  out = buffer;
  return true;
}

// A file in folder; an empty folder has no files (a bare relative name would be looked for in the
// current folder).
bool fileIn(const std::wstring& folder, const wchar_t* relative) {
  if (folder.empty()) return false;
  UniqueHeapString path(PathJoin(folder.c_str(), relative));
  return path && PathFileExistsW(path.get());
}

// A file of the suite's module subfolder, relative to the suite's folder.
#define SUITE_MODULE_FILE(name) ONDREL_WIDEN(ONDREL_SUITE_MODULE_DIR) L"\\" ONDREL_WIDEN(name)

}  // namespace

void setSignedFileCheckForTesting(SignedFileCheck check) { signedFileCheck = check; }

bool terminateRunningProgram() {
  const std::wstring dir = getInstallDir();
  std::set<DWORD> running;
  for (int i = 0; i < kProductProgramCount; ++i) {
    std::wstring path = CombinePath(dir, kProductPrograms[i]);
    if (path.empty()) continue;
    std::set<DWORD> ids;
    if (FindProcessesByPath(path.c_str(), ids)) {
      logEngine(L"terminateRunningProgram [%ls] running %d", path.c_str(), static_cast<int>(ids.size()));
      running.insert(ids.begin(), ids.end());
    }
  }
  if (!running.empty()) TerminateProcesses(running, kStopWaitMs);
  return true;
}

bool runApp() {
  const SetupHost& app = setupHost();
  UniqueHeapString program(PathJoin(getInstallDir(), product::kProductProgram));
  UniqueHeapString tray(PathJoin(getInstallDir(), product::kTrayProgram));
  RegSetDwordValue(product::kOndrelConfigKey, L"instType", 1);
  RegSetStringValue(product::kOndrelConfigKey, L"combo", L"worvel");
  if (program) RegSetStringValue(product::kProductKey, nullptr, program.get());
  if (!tray) return true;

  std::wstring args = buildTrayArguments(app.IsSilent(), app.HasShowOption(), isUpdateMode(),
                                         getAssocPdfFlag(), getAssocEbookFlag());
  ShellExecuteW(nullptr, nullptr, tray.get(), args.c_str(), nullptr, SW_SHOWNORMAL);
  logEngine(L"runApp [%ls] [%ls]", tray.get(), args.c_str());
  return true;
}

bool runGuardInstaller() {
  std::wstring path = GetSuiteDir(L"Utils\\ModuleUpdate.exe");
  if (path.empty() || !IsFullyQualifiedPath(path.c_str())) {
    logEngine(L"runGuardInstaller no suite folder");
    return true;
  }
  // Held from the check until the process exists, so the file started is the file checked.
  HeldFile updater(path.c_str());
  if (!updater) {
    logEngine(L"runGuardInstaller cannot open [%ls] error[%d]", path.c_str(),
              static_cast<int>(GetLastError()));
    return true;
  }
  SignedFileCheck check = signedFileCheck ? signedFileCheck : IsSignedFile;
  if (!check(path.c_str())) {
    logEngine(L"runGuardInstaller [%ls] not signed", path.c_str());
    return true;
  }
  const SetupHost& app = setupHost();
  std::wstring args = buildUpdaterArguments(app.IsSilent(), app.GetFromChannel());
  std::wstring line = L"\"" + path + L"\" " + args;
  std::vector<wchar_t> commandLine(line.begin(), line.end());
  commandLine.push_back(L'\0');

  STARTUPINFOW startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_SHOW;
  UniqueProcessInformation process;
  if (!CreateProcessW(path.c_str(), commandLine.data(), nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS,
                      nullptr, nullptr, &startup, process.put())) {
    logEngine(L"runGuardInstaller start [%ls] error[%d]", path.c_str(), static_cast<int>(GetLastError()));
    return true;
  }
  logEngine(L"runGuardInstaller [%ls] [%ls]", path.c_str(), args.c_str());
  return true;
}

int probeSecuritySuite(HMODULE module) {
  // One spare character: Windows XP leaves a cut-off name without its terminator.
  wchar_t own[MAX_PATH + 1] = {};
  GetModuleFileNameW(module, own, MAX_PATH);

  SuiteFacts facts;
  std::wstring suite;
  facts.suiteDirKnown = readMachineAppPath(product::kSuiteProgram, suite) && !suite.empty();
  if (!facts.suiteDirKnown) return decideSuiteEdition(facts);
  std::wstring antivirus;
  if (!readMachineAppPath(L"tavrinshield.exe", antivirus)) antivirus.clear();

  facts.antivirusDirKnown = !antivirus.empty();
  facts.inAntivirusDir = facts.antivirusDirKnown && StrStrIW(own, antivirus.c_str()) != nullptr;
  facts.fixer = fileIn(suite, L"tavrinholemend.exe");
  facts.themeTool = fileIn(antivirus, L"TavrinThemeKit.exe");
  facts.protectLib = fileIn(suite, ONDREL_WIDEN(ONDREL_SUITE_PROTECT_LIB));
  facts.plugin1 = fileIn(suite, SUITE_MODULE_FILE(ONDREL_SUITE_PLUGIN_1));
  facts.plugin2 = fileIn(suite, SUITE_MODULE_FILE(ONDREL_SUITE_PLUGIN_2));
  facts.versionLib1 = fileIn(suite, SUITE_MODULE_FILE(ONDREL_SUITE_VERSION_LIB_1));
  facts.versionLib2 = fileIn(suite, SUITE_MODULE_FILE(ONDREL_SUITE_VERSION_LIB_2));
  return decideSuiteEdition(facts);
}
