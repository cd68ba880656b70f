// The install engine: chooses between the silent install, the setup window and doing nothing,
// starts an install and runs its sequence (stop the product's programs, extract, shortcuts,
// registry entries, launch of the tray program). Plain functions over process-wide state that is
// written on the UI thread before an installer thread starts and only read by it afterwards.
#pragma once

#include "install/install_status.h"

// Called by SetupApp::InitInstance. True only when a setup window was created and shown, so the
// message loop must run. In silent mode the whole install runs inside this call. In window mode
// the window comes from the host (install/setup_host.h) after the single-instance test.
bool runSetup();

// Starts one install: resets the step counter, finds the setup window, parses the payload and runs
// the install sequence (on a new thread in window mode, on this thread in silent mode). False when
// the payload could not be opened (status 8 or 9 was posted).
bool runInstaller();

// Resets the step counter to 0 and looks up the setup window by class (none in silent mode);
// initialises the install folder when it is empty. Always true.
bool initProgress();

// Waits for a running installer thread to finish. SetupApp calls it after the message loop ends
// and before the UI kit stops, so a window closed early (statuses 6, 7, a close from the system)
// cannot cut the install off. Returns at once when no installer thread was started.
void waitForInstaller();

// The installed version ("DisplayVersion" of the uninstall entry) is newer than this setup's.
bool isLowerSetup();
// The maker's security suite takes over product installs (its probe of this module answers 1).
bool isSuiteRoute();
// The install folder already held "OndrelTray.exe" when runSetup looked.
bool isUpdateMode();

void setAssocPdfFlag(bool value);
void setAssocEbookFlag(bool value);
bool getAssocPdfFlag();
bool getAssocEbookFlag();

#ifdef _WIN32
// The install sequence. Thread procedure for _beginthreadex; the argument is not used; answers 0.
unsigned int __stdcall InstallerThread(void* unused);
#endif
