// What the install engine tells the setup window: the two posted messages and the status codes
// they carry. Platform-neutral (no <windows.h>), so the window, the extraction and the tests share it.
#pragma once

// Both messages are posted (never sent) with wParam 0 to the window found by its class
// "OndrelSetupWndClass" when the install started; nothing is posted in silent mode.
// lParam: the step counter after it was advanced.
constexpr unsigned int WM_INSTALL_PROGRESS = 0x0400 + 1000;  // WM_USER + 1000
// lParam: an InstallStatus.
constexpr unsigned int WM_INSTALL_STATUS = 0x0400 + 1001;  // WM_USER + 1001

enum InstallStatus {
  INST_STATUS_STARTED = 0,                 // the install has started
  INST_STATUS_FINISHED = 1,                // finished, the tray program's launch was requested
  INST_STATUS_EXTRACT_FAILED = 2,          // extraction failed; 3, 4 or 5 was posted before it
  INST_STATUS_ERROR_UNZIP = 3,             // an entry did not decompress or failed its CRC-32
  INST_STATUS_ERROR_CREATE_DIR = 4,        // the install folder or an entry's folder
  INST_STATUS_ERROR_WRITE_FILE = 5,        // a file could not be written, also after moving it aside
  INST_STATUS_ERROR_UNINSTALL_ENTRY = 6,   // not every value of the uninstall entry was written
  INST_STATUS_ERROR_APP_PATHS = 7,         // the two application-path values were not both written
  INST_STATUS_ERROR_NO_EMBEDDED_FILE = 8,  // the payload resource is missing
  INST_STATUS_ERROR_EMBEDDED_FILE = 9,     // the payload resource is present but invalid
};

// The two posting steps every part of the install uses (defined with the engine state, in
// install/setup_helper_win.cpp). Both do nothing without a setup window.
// Posts WM_INSTALL_STATUS with status.
void postInstallStatus(InstallStatus status);
// Advances the step counter by one and posts WM_INSTALL_PROGRESS with the new value.
void advanceProgressStep();
// The current step counter (read by tests and the extraction's callers).
int currentProgressStep();
