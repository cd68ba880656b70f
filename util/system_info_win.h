// Windows version, system libraries, processes, the security suite's folder and the folder picker.
#pragma once

#include <windows.h>

#include <set>
#include <string>

#include "util/os_version.h"

// Fills the process-wide OsInfo on the first call that obtains a version structure; true once the
// record is filled. A failed query leaves it unfilled and the next call tries again.
bool GetOsInfo();
// The record (filled or not; call GetOsInfo first).
const OsInfo& GetOsInfoRecord();
bool IsOs64Bit();
// code >= the given OsVersionCode; false while the record is unfilled.
bool IsOsAtLeast(uint32_t code);
// RtlGetVersion, else GetVersionExW, into the caller's structure; no cache.
bool GetOsVersionInfo(OSVERSIONINFOEXW* info);

// Loads the DLL at a full path; the DLLs it imports are not looked for in the setup's folder
// first: they come from the system folder alone where the system has the search flags
// (LOAD_LIBRARY_SEARCH_SYSTEM32), else from the DLL's own folder, then the system folder
// (LOAD_WITH_ALTERED_SEARCH_PATH). Every load of a DLL by its path goes through here.
HMODULE LoadLibraryFromPath(const wchar_t* path);
// Loads a DLL of the system folder by its full path; NULL for a name that is not a bare file name.
HMODULE LoadSystemLibrary(const wchar_t* name);

// Starts "\"path\" arguments" without waiting; false when the process could not be created.
bool RunProcess(const wchar_t* path, const wchar_t* arguments);
// The ids of the running processes whose image is the file at path. False (set untouched) for an
// empty or missing path; false and an empty set when the process list cannot be taken; else true
// when at least one was found.
bool FindProcessesByPath(const wchar_t* path, std::set<DWORD>& ids);
// The image path of a process; empty when it cannot be read.
std::wstring GetProcessImagePath(DWORD processId);
// Terminates each process (exit code 0), skipping those that cannot be opened. With waitMs > 0 it
// then waits, at most that long in all, for the terminated processes to end.
void TerminateProcesses(const std::set<DWORD>& ids, DWORD waitMs = 0);

// The security suite's folder, joined with relative when given (CombinePath); empty when no suite
// folder is found, so a caller never receives a bare relative name.
std::wstring GetSuiteDir(const wchar_t* relative = nullptr);
// The setup executable's folder, joined with relative when given; empty when the path does not fit.
std::wstring GetSetupDir(const wchar_t* relative = nullptr);
// The file beside the setup when it exists there, else GetSuiteDir(fileName) (empty: not found).
std::wstring ResolveModulePath(const wchar_t* fileName);

// The folder picker (IFileOpenDialog from Vista on, SHBrowseForFolderW before), starting in the
// CSIDL folder; empty when cancelled.
std::wstring BrowseForFolder(HWND owner, int csidl);
// Restores a minimised window and brings it to the front; NULL does nothing.
void ActivateWindow(HWND window);
