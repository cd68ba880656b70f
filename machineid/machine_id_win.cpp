#include "machineid/machine_id.h"

#include <windows.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "machineid/machine_env.h"
#include "machineid/machine_id_m.h"
#include "machineid/machine_id_m2.h"
#include "machineid/mid_object_win.h"
#include "util/machine_seam_win.h"
#include "util/handles_win.h"

namespace machineid {
namespace {

// A critical section made at process start; a refusal is raised as its HRESULT.
class CriticalSectionLock : public Lockable {
 public:
  CriticalSectionLock() {
    if (!section_.initialized()) {
      const DWORD error = GetLastError();
      if (error != 0) throw HRESULT_FROM_WIN32(error);
    }
  }
  void Lock() override { EnterCriticalSection(section_.get()); }
  void Unlock() override { LeaveCriticalSection(section_.get()); }

 private:
  CriticalSection section_;
};

Win32MachineSeam g_seam;
CriticalSectionLock g_cpuTextMLock;
CriticalSectionLock g_cpuTextM2Lock;
MachineIdEnv g_env(g_seam, g_cpuTextMLock, g_cpuTextM2Lock);

// m2 of the process, computed once under the identity object's lock.
wchar_t g_m2Text[50];

const wchar_t* GetMachineIdM2Text() {
  if (g_m2Text[0] != L'\0') return g_m2Text;
  std::wstring m2;
  ComputeMachineIdM2(g_env, &m2);
  const std::size_t n = std::min<std::size_t>(m2.size(), 49);
  std::memcpy(g_m2Text, m2.data(), n * sizeof(wchar_t));
  g_m2Text[n] = L'\0';
  return g_m2Text;
}

class CEmptyExtendImpl : public IExtend {
 public:
  HRESULT STDMETHODCALLTYPE Reserved1(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved2(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved3(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved4(DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved5(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved6(DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Reserved7(DWORD a, DWORD b, DWORD c) override { return Reserved8(a, 0, b, c); }
  HRESULT STDMETHODCALLTYPE Reserved8(DWORD, DWORD, DWORD, DWORD) override { return E_NOTIMPL; }
};

class CMID : public CEmptyExtendImpl, public INewMID {
 public:
  CMID() { std::memset(m2_, 0, sizeof m2_); }
  ~CMID() override = default;
  CMID(const CMID&) = delete;
  CMID& operator=(const CMID&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (!out) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_INewMID)) {
      *out = static_cast<INewMID*>(this);
    } else if (IsEqualIID(iid, IID_IExtend)) {
      *out = static_cast<IExtend*>(this);
    } else {
      *out = nullptr;
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  // A process-wide object: never counted, never freed through its interfaces.
  ULONG STDMETHODCALLTYPE AddRef() override { return 2; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }

  HRESULT STDMETHODCALLTYPE GetMID(wchar_t* out, DWORD count) override {
    if (!out || count == 0) return E_INVALIDARG;
    if (!EnsureComputed()) return E_FAIL;
    const std::size_t n = std::min<std::size_t>(wcslen(m2_), count - 1);
    std::memcpy(out, m2_, n * sizeof(wchar_t));
    out[n] = L'\0';
    return S_OK;
  }

  bool EnsureComputed() {
    if (computed_.load(std::memory_order_acquire) == 1) return true;
    ScopedCriticalSection held(lock_);
    bool ok = true;
    if (computed_.load(std::memory_order_relaxed) == 0) {
      std::memset(m2_, 0, sizeof m2_);
      const wchar_t* text = GetMachineIdM2Text();
      const std::size_t length = text ? wcslen(text) : 0;
      if (length == 0 || length >= 50) {
        ok = false;
      } else {
        std::memcpy(m2_, text, length * sizeof(wchar_t));
        computed_.store(1, std::memory_order_release);
      }
    }
    return ok;
  }

 private:
  // Fields of the object root the interfaces come with; the root's lock is never initialised.
  ULONG rootRefCount_ = 0;
  CRITICAL_SECTION rootLock_;
  bool rootLockInitialised_ = false;

  CriticalSection lock_;
  std::atomic<LONG> computed_{0};
  wchar_t m2_[50];
};

alignas(CMID) unsigned char g_cmidStorage[sizeof(CMID)];
std::atomic<CMID*> g_cmidPublished{nullptr};
std::atomic<LONG> g_cmidSpin{0};  // 0 none, 1 being built, 2 built
bool g_cmidConstructed = false;

void DestroyMachineIdObject() { reinterpret_cast<CMID*>(g_cmidStorage)->~CMID(); }

CMID* MachineIdObject() {
  if (CMID* published = g_cmidPublished.load(std::memory_order_acquire)) return published;
  LONG expected = 0;
  if (g_cmidSpin.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    if (!g_cmidConstructed) {
      g_cmidConstructed = true;
      new (g_cmidStorage) CMID();
      std::atexit(DestroyMachineIdObject);
    }
    g_cmidSpin.store(2, std::memory_order_release);
  } else {
    while (g_cmidSpin.load(std::memory_order_acquire) != 2) ::Sleep(1);
  }
  CMID* object = reinterpret_cast<CMID*>(g_cmidStorage);
  g_cmidPublished.store(object, std::memory_order_release);
  return object;
}

}  // namespace

INewMID* GetMachineIdObject() { return static_cast<INewMID*>(MachineIdObject()); }

}  // namespace machineid

int GetMachineIdM(wchar_t* out, std::size_t count) {
  if (!out || count == 0) return 0;
  char m[260];
  machineid::ComputeMachineIdM(machineid::g_env, m, sizeof m);
  std::memset(out, 0, count * sizeof(wchar_t));
  const std::wstring wide = machineid::g_seam.AnsiToWide(m);
  const std::size_t n = std::min(wide.size(), count - 1);  // room for the terminator
  std::memcpy(out, wide.data(), n * sizeof(wchar_t));
  return 1;
}

long GetMachineIdM2(wchar_t* out, std::size_t count) {
  if (!out || count < kMachineIdM2BufferChars) return E_INVALIDARG;
  return machineid::GetMachineIdObject()->GetMID(out, static_cast<DWORD>(count));
}
