// Win32 file, shell, resource and registry helpers of the install engine, in the same C style as
// heap_string.h: returned strings are heap blocks freed by the caller with free(), failures are
// reported by the result only (the caller logs), nothing is rolled back and nothing throws.
#pragma once

#include <windows.h>

#include "util/heap_string.h"
#include "util/handles_win.h"

// Converts count bytes (-1: up to and including a NUL) of the given code page. NULL for NULL bytes;
// an input that converts to nothing gives a new empty string.
wchar_t* MultiByteToWide(const char* bytes, UINT codePage, int count);
wchar_t* Utf8ToWide(const char* bytes, int count);

// Creates the folder and its missing parents. True when the folder exists afterwards by this call
// or already did; a file of that name is not a folder and gives false.
bool CreateDirectoryTree(const wchar_t* folder);
// Creates or truncates the file and writes all bytes. On a failed open the thread's last error is
// the open's (ERROR_SHARING_VIOLATION for a file in use).
bool WriteWholeFile(const wchar_t* path, const void* bytes, DWORD count);
// Saves a .lnk at linkPath to target, started in the target's folder; arguments and description
// may be NULL.
bool CreateShellLink(const wchar_t* linkPath, const wchar_t* target, const wchar_t* arguments,
                     const wchar_t* description, int iconIndex);
// The shell folder of a CSIDL value, or NULL.
wchar_t* GetShellFolder(int csidl, bool create);
// Windows major version 6 or later.
bool IsVistaOrLater();

// An RT_RCDATA resource of the setup executable; all zero when absent. The bytes are read-only and
// live as long as the process.
struct RcDataBlock {
  HGLOBAL handle;
  DWORD size;
  const void* data;
};
RcDataBlock LoadRcData(int id);

// A registry value as text, always terminated; NULL when it is missing or unreadable. Under
// HKEY_LOCAL_MACHINE a value missing from the 32-bit view is looked up in the 64-bit view.
wchar_t* RegReadString(HKEY root, const wchar_t* subkey, const wchar_t* value);
// REG_DWORD; the subkey is created when missing.
bool RegWriteDword(HKEY root, const wchar_t* subkey, const wchar_t* value, DWORD data);
// REG_SZ including the terminating NUL ((length + 1) x 2 bytes); a NULL value name writes the key's
// default value; the subkey is created when missing.
bool RegWriteString(HKEY root, const wchar_t* subkey, const wchar_t* value, const wchar_t* data);

// Releases a held interface pointer and clears the holder.
template <class T>
inline void ReleaseComPtr(T*& holder) {
  ComPtr<T> released(std::exchange(holder, nullptr));
}
