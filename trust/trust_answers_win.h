// Trust answers: whether a file of the maker may be loaded or run by the setup.
//
// Every path must be fully qualified (drive or UNC). A bare or relative name is refused, so the
// loader's search order can never pick a different file than the one that was checked.
#pragma once

#include <windows.h>

#include "util/handles_win.h"

// The maker's base library classifies the file as signed by the maker (signer code 4). Loads the
// base library on the first call of the process (never retried).
bool IsMakerSignedFile(const wchar_t* path);

// The built-in verifier finds a valid or expired trailer or certificate signature on the file.
// A resource signature is not accepted (it cannot vouch for the bytes after the resource directory).
bool IsSignedFile(const wchar_t* path);

// A file held open for reading with read sharing only: nobody can write, rename or delete it while
// the owner lives. Hold one across a check and the use of the same file:
//
//   HeldFile updater(path);
//   if (updater && IsSignedFile(path)) CreateProcessW(path, ...);   // still the checked bytes
//
// The verifier reads through its own read handle, which this sharing mode allows.
class HeldFile {
 public:
  HeldFile() = default;
  explicit HeldFile(const wchar_t* path);  // path must be fully qualified, else stays closed

  explicit operator bool() const { return handle_.valid(); }
  HANDLE get() const { return handle_.get(); }

 private:
  UniqueFile handle_;
};

// Checks the crash-report module with IsMakerSignedFile and loads it while the file is held against
// writes, so the module loaded is the file that was checked. Null when the path is not fully
// qualified, the file cannot be held, the answer is false or the load fails. The caller frees the
// module with FreeLibrary.
HMODULE LoadMakerSignedModule(const wchar_t* path);

// True for "C:\..." and "\\server\share\..." paths (no relative, drive-relative or rooted-only forms).
bool IsFullyQualifiedPath(const wchar_t* path);
