// Per-thread error record shared by every module of the process that carries the verifier.
//
// The store is found through a named mutex (a fixed GUID and the process id) and a tagged 16-byte
// block on the process heap, so all modules of ours see the same record on a thread.
#pragma once

#include <cstdint>

struct ThreadLastErrorInfo {
  uint32_t reserved0;
  uint32_t code;
  uint32_t kind;  // 1 Win32 error, 2 errno value, 3 verifier code
  uint8_t reserved[1428];
};
static_assert(sizeof(ThreadLastErrorInfo) == 1440, "record layout is shared with other modules");

constexpr uint32_t ERROR_KIND_WIN32 = 1;
constexpr uint32_t ERROR_KIND_ERRNO = 2;
constexpr uint32_t ERROR_KIND_LIBRARY = 3;
constexpr uint32_t ERROR_STORE_NO_RECORD = 5;

// The two tag words of the published block, the same in every module of ours.
constexpr uint32_t ERROR_STORE_TAG1 = 0x4F4E4445;
constexpr uint32_t ERROR_STORE_TAG2 = 0x45525253;

// Clears the calling thread's record and stores a verifier code. Returns 3, or 5 without a record.
uint32_t SetLibraryError(uint32_t code);
// Stores errno (source "__crt") or the Win32 last error, then sets it again. Returns the kind or 5.
uint32_t SetSystemError(const wchar_t* source);
// The calling thread's record (made on first use), or null. Keeps the last error and errno.
ThreadLastErrorInfo* GetThreadLastErrorRecord();

// For tests: whether this module is attached, how many thread records the store holds, and
// attach/detach by hand (normally run at module start and exit).
bool ErrorStoreAttached();
uint32_t ErrorStoreThreadCount();
void ErrorStoreAttach();
void ErrorStoreDetach();
