#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <cerrno>
#include <cstdarg>
#include <string>

#include "install/engine_log.h"
#include "install/extract_files.h"
#include "install/install_steps_win.h"
#include "install/setup_helper.h"
#include "install/setup_helper_testing.h"
#include "install/setup_host.h"
#include "util/logger.h"
#include "util/path_util_win.h"
#include "util/product_names.h"
#include "util/product_state_win.h"
#include "util/system_info_win.h"
#include "util/handles_win.h"

namespace {

// Written on the UI thread before an installer thread starts and only read by it afterwards,
// except progressStep, which only the running install advances.
bool assocPdf = false;
bool assocEbook = false;
bool updateMode = false;
volatile LONG progressStep = 0;
HWND setupWindow = nullptr;

// The running (or last) installer thread, joined by waitForInstaller.
UniqueHandle installerThread;
bool threadStartFails = false;

constexpr DWORD kWaitAfterStopMs = 1000;
constexpr DWORD kWaitBeforeLaunchMs = 2000;

void logV(const wchar_t* tag, const wchar_t* format, va_list args) {
  if (CxLogger* logger = GetLogger()) logger->LogV(tag, format, args);
}

// Runs the install sequence on the calling thread, for silent mode and when no thread can start.
void runSequenceHere() { InstallerThread(nullptr); }

void joinPreviousInstaller() {
  if (!installerThread) return;
  WaitForSingleObject(installerThread.get(), INFINITE);
  installerThread.reset();
}

}  // namespace

void logEngine(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  logV(product::kSetupHelperLogTag, format, args);
  va_end(args);
}

void logEngineTagged(const wchar_t* tag, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  logV(tag, format, args);
  va_end(args);
}

void postInstallStatus(InstallStatus status) {
  if (setupWindow) PostMessageW(setupWindow, WM_INSTALL_STATUS, 0, static_cast<LPARAM>(status));
}

void advanceProgressStep() {
  LONG step = InterlockedIncrement(&progressStep);
  if (setupWindow) PostMessageW(setupWindow, WM_INSTALL_PROGRESS, 0, static_cast<LPARAM>(step));
}

int currentProgressStep() { return static_cast<int>(progressStep); }

bool initProgress() {
  InterlockedExchange(&progressStep, 0);
  setupWindow = setupHost().IsSilent() ? nullptr : FindWindowW(product::kSetupWndClassName, nullptr);
  getInstallDir();
  return true;
}

bool isUpdateMode() { return updateMode; }
void setAssocPdfFlag(bool value) { assocPdf = value; }
void setAssocEbookFlag(bool value) { assocEbook = value; }
bool getAssocPdfFlag() { return assocPdf; }
bool getAssocEbookFlag() { return assocEbook; }

void setUpdateModeForTesting(bool value) { updateMode = value; }
void setThreadStartFailsForTesting(bool fails) { threadStartFails = fails; }

bool isLowerSetup() {
  // One spare character: Windows XP leaves a cut-off name without its terminator.
  wchar_t own[MAX_PATH + 1] = {};
  GetModuleFileNameW(nullptr, own, MAX_PATH);
  std::wstring setupVersion = GetFileVersionString(own);
  std::wstring installed = GetInstalledVersion();
  return CompareVersions(installed, setupVersion) > 0;
}

bool isSuiteRoute() { return probeSecuritySuite(GetModuleHandleW(nullptr)) == 1; }

unsigned int __stdcall InstallerThread(void*) {
  logEngine(L"InstallerThread start");
  ScopedComApartment com(COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

  terminateRunningProgram();
  Sleep(kWaitAfterStopMs);

  if (!extractInstallerFiles()) {
    logEngine(L"InstallerThread extractInstallerFiles false");
    postInstallStatus(INST_STATUS_EXTRACT_FAILED);
  } else {
    createShortcuts();
    if (!writeUninstallEntry(HKEY_CURRENT_USER)) {
      logEngine(L"InstallerThread writeUninstallEntry incomplete");
      postInstallStatus(INST_STATUS_ERROR_UNINSTALL_ENTRY);
    }
    if (!writeAppPath()) {
      logEngine(L"InstallerThread app path incomplete");
      postInstallStatus(INST_STATUS_ERROR_APP_PATHS);
    }
    advanceProgressStep();
    writeChannelValues(setupHost().GetFromChannel());
    Sleep(kWaitBeforeLaunchMs);
    runApp();
    postInstallStatus(INST_STATUS_FINISHED);
    setupHost().ReportStatus(updateMode ? REPORT_UPDATE_DONE : REPORT_INST_DONE, 0);
  }
  return 0;
}

bool runInstaller() {
  // A second install from the same window (after an error box) starts only once the first thread
  // has ended: it had finished its work when it posted its failure, and the step counter and the
  // payload table are the new install's from here on.
  joinPreviousInstaller();
  initProgress();
  if (setupWindow) {
    postInstallStatus(INST_STATUS_STARTED);
    advanceProgressStep();
  }
  if (!openEmbeddedFilesArchive()) {
    logEngine(L"runInstaller openEmbeddedFilesArchive false");
    return false;
  }
  if (setupHost().IsSilent()) {
    runSequenceHere();
    return true;
  }
  uintptr_t thread = 0;
  if (threadStartFails) {
    errno = EAGAIN;
  } else {
    thread = _beginthreadex(nullptr, 0, InstallerThread, nullptr, 0, nullptr);
  }
  if (thread == 0) {
    // The window would otherwise wait for progress that never comes.
    logEngine(L"runInstaller thread start failed[%d], installing on this thread", static_cast<int>(errno));
    runSequenceHere();
    return true;
  }
  installerThread.reset(reinterpret_cast<HANDLE>(thread));
  return true;
}

void waitForInstaller() { joinPreviousInstaller(); }

bool runSetup() {
  std::wstring dir = getInstallDir();
  DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::wstring tray = CombinePath(dir, product::kTrayProgram);
    DWORD trayAttributes = tray.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(tray.c_str());
    if (trayAttributes != INVALID_FILE_ATTRIBUTES && !(trayAttributes & FILE_ATTRIBUTE_DIRECTORY)) {
      updateMode = true;
    }
  }

  if (setupHost().IsSilent()) {
    logEngine(L"runSetup silent");
    if (isLowerSetup()) {
      logEngine(L"runSetup isLowerSetup");
    } else if (isSuiteRoute()) {
      logEngine(L"runSetup runGuardInstaller");
      runGuardInstaller();
    } else {
      runInstaller();
    }
    return false;
  }

  logEngine(L"runSetup window");
  if (HWND existing = FindWindowW(product::kSetupWndClassName, nullptr)) {
    ActivateWindow(existing);
    logEngine(L"runSetup window already exist");
    return false;
  }
  return setupHost().ShowSetupWindow();
}
