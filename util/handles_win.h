// Small owners for what Win32 hands out: handles, registry keys, modules, views, heap and global
// memory, GDI objects and device contexts, COM interfaces and apartments, and the scopes of locks,
// held mutexes and selected objects. Each releases what it holds exactly once, on every path; the
// Close functions below are the only places the code releases these kinds.
//
// One value, one kind: UniqueResource<Traits> (util/unique_resource.h) with a traits class here.
// A pair that must be undone in order (enter/leave, select/restore, lock/unlock) has a scope class.
#pragma once

#include <windows.h>
#include <objbase.h>
#include <wininet.h>

#include <utility>

#include "util/unique_resource.h"

struct FileHandleTraits {  // CreateFileW, CreateToolhelp32Snapshot: INVALID_HANDLE_VALUE
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(Type h) { CloseHandle(h); }
};
struct HandleTraits {  // OpenProcess, CreateFileMappingW, events, mutexes, threads: NULL
  using Type = HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr && h != INVALID_HANDLE_VALUE; }
  static void Close(Type h) { CloseHandle(h); }
};
struct FindHandleTraits {  // FindFirstFileW
  using Type = HANDLE;
  static Type Invalid() { return INVALID_HANDLE_VALUE; }
  static bool IsValid(Type h) { return h != INVALID_HANDLE_VALUE && h != nullptr; }
  static void Close(Type h) { FindClose(h); }
};
struct HkeyTraits {
  using Type = HKEY;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { RegCloseKey(h); }
};
struct ModuleTraits {
  using Type = HMODULE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { FreeLibrary(h); }
};
struct ViewTraits {
  using Type = const void*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { UnmapViewOfFile(p); }
};
struct ServiceHandleTraits {  // OpenSCManagerW, OpenServiceW
  using Type = SC_HANDLE;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { CloseServiceHandle(h); }
};
struct InternetHandleTraits {  // InternetOpenW, InternetConnectW, HttpOpenRequestW
  using Type = HINTERNET;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { InternetCloseHandle(h); }
};
struct TlsIndexTraits {  // TlsAlloc
  using Type = DWORD;
  static Type Invalid() { return TLS_OUT_OF_INDEXES; }
  static bool IsValid(Type index) { return index != TLS_OUT_OF_INDEXES; }
  static void Close(Type index) { TlsFree(index); }
};
template <class T>
struct ProcessHeapTraits {  // HeapAlloc(GetProcessHeap(), ...)
  using Type = T*;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { HeapFree(GetProcessHeap(), 0, p); }
};
struct GlobalMemoryTraits {  // GlobalAlloc
  using Type = HGLOBAL;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { GlobalFree(h); }
};
template <class T>
struct LocalMemoryTraits {  // blocks the system hands out for LocalFree (CommandLineToArgvW)
  using Type = T;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { LocalFree(p); }
};
template <class T>
struct TaskMemoryTraits {  // blocks COM hands out for CoTaskMemFree (display names, item lists)
  using Type = T;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type p) { return p != nullptr; }
  static void Close(Type p) { CoTaskMemFree(p); }
};
template <class T>
struct GdiObjectTraits {  // CreateDIBSection, CreateFontIndirectW, ...: DeleteObject
  using Type = T;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { DeleteObject(h); }
};
struct MemoryDcTraits {  // CreateCompatibleDC: DeleteDC (a window's DC is ScopedWindowDc)
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { DeleteDC(h); }
};
struct ScreenDcTraits {  // GetDC(NULL): ReleaseDC
  using Type = HDC;
  static Type Invalid() { return nullptr; }
  static bool IsValid(Type h) { return h != nullptr; }
  static void Close(Type h) { ReleaseDC(nullptr, h); }
};

using UniqueFile = UniqueResource<FileHandleTraits>;
using UniqueHandle = UniqueResource<HandleTraits>;
using UniqueFind = UniqueResource<FindHandleTraits>;
using UniqueHkey = UniqueResource<HkeyTraits>;
using UniqueModule = UniqueResource<ModuleTraits>;
using UniqueView = UniqueResource<ViewTraits>;
using UniqueServiceHandle = UniqueResource<ServiceHandleTraits>;
using UniqueInternetHandle = UniqueResource<InternetHandleTraits>;
using UniqueTlsIndex = UniqueResource<TlsIndexTraits>;
template <class T>
using UniqueProcessHeap = UniqueResource<ProcessHeapTraits<T>>;
using UniqueGlobal = UniqueResource<GlobalMemoryTraits>;
template <class T>
using UniqueLocal = UniqueResource<LocalMemoryTraits<T>>;
template <class T>
using UniqueTaskMemory = UniqueResource<TaskMemoryTraits<T>>;
template <class T>
using UniqueGdiObject = UniqueResource<GdiObjectTraits<T>>;
using UniqueBitmap = UniqueGdiObject<HBITMAP>;
using UniqueFont = UniqueGdiObject<HFONT>;
using UniqueMemoryDc = UniqueResource<MemoryDcTraits>;
using UniqueScreenDc = UniqueResource<ScreenDcTraits>;

// The two handles CreateProcessW hands out.
class UniqueProcessInformation {
 public:
  UniqueProcessInformation() = default;
  ~UniqueProcessInformation() { reset(); }
  UniqueProcessInformation(const UniqueProcessInformation&) = delete;
  UniqueProcessInformation& operator=(const UniqueProcessInformation&) = delete;

  PROCESS_INFORMATION* put() {
    reset();
    return &info_;
  }
  const PROCESS_INFORMATION& get() const { return info_; }
  void reset() {
    UniqueHandle thread(std::exchange(info_.hThread, nullptr));
    UniqueHandle process(std::exchange(info_.hProcess, nullptr));
  }

 private:
  PROCESS_INFORMATION info_ = {};
};

// Holds one COM interface pointer and releases it.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes over a reference the caller already holds.
  explicit ComPtr(T* adopted) : ptr_(adopted) {}
  ~ComPtr() { reset(); }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;

  T* get() const { return ptr_; }
  T* operator->() const { return ptr_; }
  explicit operator bool() const { return ptr_ != nullptr; }
  T** put() {
    reset();
    return &ptr_;
  }
  void** put_void() { return reinterpret_cast<void**>(put()); }
  void reset() {
    if (ptr_) std::exchange(ptr_, nullptr)->Release();
  }

 private:
  T* ptr_ = nullptr;
};

// A COM apartment of the calling thread, left when the scope ends. By default it is left only when
// entering it succeeded (S_OK or S_FALSE); kLeaveAlways leaves it whatever the entry answered, for
// callers whose pairing is fixed that way.
class ScopedComApartment {
 public:
  enum Leave { kLeaveOnSuccess, kLeaveAlways };
  explicit ScopedComApartment(DWORD model, Leave leave = kLeaveOnSuccess)
      : result_(CoInitializeEx(nullptr, model)), leave_(leave == kLeaveAlways || SUCCEEDED(result_)) {}
  ~ScopedComApartment() { reset(); }
  ScopedComApartment(const ScopedComApartment&) = delete;
  ScopedComApartment& operator=(const ScopedComApartment&) = delete;

  HRESULT result() const { return result_; }
  // Leaves the apartment now (once).
  void reset() {
    if (std::exchange(leave_, false)) CoUninitialize();
  }

 private:
  HRESULT result_;
  bool leave_;
};

// OleInitialize and OleUninitialize: entered by Enter, left by reset or at the end of the scope.
// Left only when entering succeeded.
class ScopedOle {
 public:
  ScopedOle() = default;
  ~ScopedOle() { reset(); }
  ScopedOle(const ScopedOle&) = delete;
  ScopedOle& operator=(const ScopedOle&) = delete;

  HRESULT Enter() {
    reset();
    const HRESULT result = OleInitialize(nullptr);
    entered_ = SUCCEEDED(result);
    return result;
  }
  void reset() {
    if (std::exchange(entered_, false)) OleUninitialize();
  }

 private:
  bool entered_ = false;
};

// A critical section owned for its whole life: initialised with spin count 0 when constructed,
// deleted when destroyed. When the system refuses it (memory exhausted) initialized() is false and
// GetLastError() says why; what that means is the owner's decision. It never moves.
class CriticalSection {
 public:
  CriticalSection() : initialized_(InitializeCriticalSectionAndSpinCount(&section_, 0) != FALSE) {}
  ~CriticalSection() {
    if (initialized_) DeleteCriticalSection(&section_);
  }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  bool initialized() const { return initialized_; }
  CRITICAL_SECTION* get() { return &section_; }

 private:
  CRITICAL_SECTION section_;
  bool initialized_;
};

// Holds a critical section for the scope: EnterCriticalSection now, LeaveCriticalSection at the end.
class ScopedCriticalSection {
 public:
  explicit ScopedCriticalSection(CRITICAL_SECTION* section) : section_(section) {
    EnterCriticalSection(section_);
  }
  explicit ScopedCriticalSection(CriticalSection& section) : ScopedCriticalSection(section.get()) {}
  ~ScopedCriticalSection() { LeaveCriticalSection(section_); }
  ScopedCriticalSection(const ScopedCriticalSection&) = delete;
  ScopedCriticalSection& operator=(const ScopedCriticalSection&) = delete;

 private:
  CRITICAL_SECTION* section_;
};

// A mutex this thread owns after a successful wait (or a creation that took it): ReleaseMutex when
// the scope ends or at reset. The handle stays open; it belongs to someone else.
class ScopedMutexRelease {
 public:
  ScopedMutexRelease() = default;
  explicit ScopedMutexRelease(HANDLE owned) : mutex_(owned) {}
  ~ScopedMutexRelease() { reset(); }
  ScopedMutexRelease(const ScopedMutexRelease&) = delete;
  ScopedMutexRelease& operator=(const ScopedMutexRelease&) = delete;

  void reset() {
    if (HANDLE mutex = std::exchange(mutex_, nullptr)) ReleaseMutex(mutex);
  }

 private:
  HANDLE mutex_ = nullptr;
};

// HeapLock for the scope; locked() is false when the system refused.
class ScopedHeapLock {
 public:
  explicit ScopedHeapLock(HANDLE heap) : heap_(heap), locked_(HeapLock(heap) != FALSE) {}
  ~ScopedHeapLock() {
    if (locked_) HeapUnlock(heap_);
  }
  ScopedHeapLock(const ScopedHeapLock&) = delete;
  ScopedHeapLock& operator=(const ScopedHeapLock&) = delete;

  bool locked() const { return locked_; }

 private:
  HANDLE heap_;
  bool locked_;
};

// An exclusive lock of one byte of an open file for the scope (LockFileEx). It waits for the byte
// without bound, or at most waitMs milliseconds when that is given (0: one try); locked() is false
// when the byte was not had by then or the system refused. The handle needs read or write data
// access.
class ScopedFileLock {
 public:
  ScopedFileLock(HANDLE file, DWORD offsetLow, DWORD offsetHigh, DWORD waitMs = INFINITE)
      : file_(file), at_() {
    at_.Offset = offsetLow;
    at_.OffsetHigh = offsetHigh;
    locked_ = waitMs == INFINITE ? Lock(0) : LockWithin(waitMs);
  }
  ~ScopedFileLock() {
    if (locked_) UnlockFileEx(file_, 0, 1, 0, &at_);
  }
  ScopedFileLock(const ScopedFileLock&) = delete;
  ScopedFileLock& operator=(const ScopedFileLock&) = delete;

  bool locked() const { return locked_; }

 private:
  bool Lock(DWORD flags) {
    return LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK | flags, 0, 1, 0, &at_) != FALSE;
  }
  // A wait on a synchronous handle cannot be cut short, so the byte is tried again and again: first
  // yielding only (a holder that writes one line lets go within microseconds), then a tick apart.
  bool LockWithin(DWORD waitMs) {
    const DWORD start = GetTickCount();
    for (int tries = 0;; ++tries) {
      if (Lock(LOCKFILE_FAIL_IMMEDIATELY)) return true;
      if (GetLastError() != ERROR_LOCK_VIOLATION || GetTickCount() - start >= waitMs) return false;
      Sleep(tries < 16 ? 0 : 1);
    }
  }

  HANDLE file_;
  OVERLAPPED at_;
  bool locked_ = false;
};

// GlobalLock of a movable block for the scope; get() is NULL when the lock failed.
class ScopedGlobalLock {
 public:
  explicit ScopedGlobalLock(HGLOBAL block) : block_(block), data_(block ? GlobalLock(block) : nullptr) {}
  ~ScopedGlobalLock() {
    if (data_) GlobalUnlock(block_);
  }
  ScopedGlobalLock(const ScopedGlobalLock&) = delete;
  ScopedGlobalLock& operator=(const ScopedGlobalLock&) = delete;

  void* get() const { return data_; }

 private:
  HGLOBAL block_;
  void* data_;
};

// A window's (or, for NULL, the screen's) DC from GetDC: ReleaseDC with the same window.
class ScopedWindowDc {
 public:
  explicit ScopedWindowDc(HWND window) : window_(window), dc_(GetDC(window)) {}
  ~ScopedWindowDc() {
    if (dc_) ReleaseDC(window_, dc_);
  }
  ScopedWindowDc(const ScopedWindowDc&) = delete;
  ScopedWindowDc& operator=(const ScopedWindowDc&) = delete;

  HDC get() const { return dc_; }
  explicit operator bool() const { return dc_ != nullptr; }

 private:
  HWND window_;
  HDC dc_;
};

// BeginPaint and EndPaint around one WM_PAINT.
class ScopedPaint {
 public:
  explicit ScopedPaint(HWND window) : window_(window), dc_(BeginPaint(window, &paint_)) {}
  ~ScopedPaint() { EndPaint(window_, &paint_); }
  ScopedPaint(const ScopedPaint&) = delete;
  ScopedPaint& operator=(const ScopedPaint&) = delete;

  HDC get() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_;
  HDC dc_;
};

// Selects a GDI object into a DC for the scope and selects the previous one back at its end.
class ScopedSelectObject {
 public:
  ScopedSelectObject(HDC dc, HGDIOBJ object)
      : dc_(dc), previous_(dc && object ? SelectObject(dc, object) : nullptr) {}
  ~ScopedSelectObject() {
    if (previous_ && previous_ != HGDI_ERROR) SelectObject(dc_, previous_);
  }
  ScopedSelectObject(const ScopedSelectObject&) = delete;
  ScopedSelectObject& operator=(const ScopedSelectObject&) = delete;

 private:
  HDC dc_;
  HGDIOBJ previous_;
};

// Restores the process error mode when it leaves scope.
class ScopedErrorMode {
 public:
  explicit ScopedErrorMode(UINT mode) : previous_(SetErrorMode(mode)) {}
  ~ScopedErrorMode() { SetErrorMode(previous_); }
  ScopedErrorMode(const ScopedErrorMode&) = delete;
  ScopedErrorMode& operator=(const ScopedErrorMode&) = delete;

 private:
  UINT previous_;
};

// GetProcAddress typed as the function it names; NULL when the module or the export is missing.
template <class Fn>
inline Fn LookupProc(HMODULE module, const char* name) {
  if (!module) return nullptr;
  return reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
