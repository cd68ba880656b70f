// The install folder and everything that puts the payload's files into a folder: opening the
// embedded payload, creating the folder tree, writing every entry (a file in use is moved aside to
// "<path>.bak", deleted at the next restart, and written again), and the extract-only mode.
// Failures are logged under "Ondrel - SetupHelper", posted to the setup window (statuses 3, 4, 5,
// 8, 9) and reported through the host (install/setup_host.h); nothing written before a failure is undone.
#pragma once

#include "install/payload_archive.h"

// Longest install folder, in characters (without the terminator).
constexpr unsigned kInstallDirMax = 259;

// The install folder, initialised when empty; never NULL (empty when no default folder fits).
const wchar_t* getInstallDir();
// Replaces the install folder. A NULL folder is ignored; a folder longer than kInstallDirMax is
// refused (the folder stays as it was, the refusal is logged) and answers false.
bool setInstallDir(const wchar_t* folder);
// The default install folder: the application path of "OndrelTray.exe" under HKEY_CURRENT_USER when
// that folder exists, else "Ondrel" in the roaming application-data folder. False, and the folder
// left empty, when neither can be determined or fits.
bool initInstallDir();

// The process-wide parsed payload (valid after openEmbeddedFilesArchive answered true).
const PayloadArchive& getPayloadArchive();

// Loads RT_RCDATA 205 and parses it. Posts status 8 when it is missing and 9 when it is invalid, and
// answers false; logs nothing (its callers do).
bool openEmbeddedFilesArchive();
// Creates the install folder (one progress step), then writes every entry into it.
bool extractInstallerFiles();
// Writes every entry of archive under folder, in order, one progress step each; the first failure
// ends it.
bool extractFiles(const PayloadArchive& archive, const wchar_t* folder);

// The extract-only mode ("unzip"): every entry into the option's folder, else into the setup's own
// path without its extension plus "\". No reports; another setup's window, when one is open and
// "silent" is absent, receives the progress and failure messages. True on success (exit code 1).
bool runUnzip();
