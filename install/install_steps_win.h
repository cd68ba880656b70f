// The steps of one install that the sequence in setup_helper_win.cpp runs in order: stopping the
// product's programs, shortcuts, the uninstall entry, the application path, the channel and
// configuration values, the launch of the tray program, and the hand-over to the security suite.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "util/product_names.h"

// Terminates the product's programs running from the install folder (only those: a copy of the
// same name elsewhere is left alone) and waits a few seconds at most for them to end. Always true.
bool terminateRunningProgram();

// Start-menu folder "Ondrel" with the program and uninstall shortcuts, and the desktop shortcut.
// A shortcut that fails is simply missing.
void createShortcuts();

// The product's uninstall entry under root; true only when every value was written.
bool writeUninstallEntry(HKEY root);

// The bytes of the files below folder, summed in 64 bits; folder links (reparse points) are not
// followed, so a link cannot count a tree twice or lead outside the folder.
uint64_t getDirectorySize(const wchar_t* folder);

// The application path of "OndrelTray.exe" (default value and "Path"); true when both were written.
bool writeAppPath();

// "channel" (only while it is empty) and "newChannel" from the install channel; nothing without one.
void writeChannelValues(const std::wstring& channel);

// The product's configuration values, then the tray program started through the shell. Always true.
bool runApp();

// Starts the security suite's module updater when it is a fully qualified file signed by the maker;
// the file is held against writes from the check until the process has started. Always true.
bool runGuardInstaller();

// The suite's edition code for the module's location; 1: the suite takes over product installs.
int probeSecuritySuite(HMODULE module);
