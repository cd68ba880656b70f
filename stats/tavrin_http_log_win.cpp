#include "stats/tavrin_http_log.h"

#include <windows.h>
#include <mmsystem.h>
#include <process.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include <build_settings.h>

#include "stats/stat_transport.h"
#include "util/logger.h"
#include "util/handles_win.h"

namespace {

constexpr uint32_t kExitWaitMs = 3000;
constexpr uint32_t kStopWaitMs = 500;
constexpr uint32_t kRetryStepMs = 300000;
constexpr uint32_t kMaxRetries = 3;

[[noreturn]] void ThrowLastError() { throw HRESULT_FROM_WIN32(GetLastError()); }

// The lock, the live sender and the retry map shared with the multimedia timer's thread. Built
// before the entry runs and deliberately never torn down: a timer callback that is already past
// its start when the process ends must still find a valid lock and map.
struct RetryRegistry {
  CriticalSection lock;
  CTavrinHttpLog* instance = nullptr;
  std::map<uint32_t, StatRequest> requests;
  RetryRegistry() {
    if (!lock.initialized()) ThrowLastError();
  }
};
RetryRegistry& Registry() {
  static RetryRegistry* const registry = new RetryRegistry();
  return *registry;
}
// Made before the program's entry runs, whichever sender or timer comes first.
RetryRegistry& registryAtStart = Registry();

// Holds the registry's lock for a scope.
class RegistryLock : public ScopedCriticalSection {
 public:
  RegistryLock() : ScopedCriticalSection(Registry().lock) {}
};

unsigned __stdcall ThreadEntry(void* self) {
  static_cast<thread_base*>(self)->ThreadLoop();
  return 0;
}

void CALLBACK RetryTimerProc(UINT timerId, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR) {
  CTavrinHttpLog::OnRetryTimer(timerId);
}

class DefaultHooks : public StatSenderHooks {
 public:
  void CollectContext(StatContext& context) override { CollectStatContext(context); }
  bool SendUrl(const std::wstring& url, bool useWinInet) override {
    return useWinInet ? SendStatUrlWinInet(url) : SendStatUrlEasyCurl(url);
  }
  void LogUrl(const std::wstring& url) override {
    if (CxLogger* log = GetLogger()) log->Log(L"CTavrinHttpLog", L"%s", url.c_str());
  }
  uint32_t StartRetryTimer(uint32_t delayMs) override {
    // TIME_KILL_SYNCHRONOUS: once timeKillEvent returns, the callback cannot start any more.
    return timeSetEvent(delayMs, 10, RetryTimerProc, 0,
                        TIME_ONESHOT | TIME_CALLBACK_FUNCTION | TIME_KILL_SYNCHRONOUS);
  }
  void KillRetryTimer(uint32_t timerId) override { timeKillEvent(timerId); }
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  std::wstring Host() override { return StatHost(); }
};

}  // namespace

std::wstring StatHost() {
  std::wstring host = ONDREL_WIDEN(ONDREL_STATS_HOST);
#if ONDREL_STATS_TEST_PORT_FROM_ENV
  // Test builds only: the end-to-end tests' recorder names the port it listens on.
  wchar_t port[8] = {};
  const DWORD n = GetEnvironmentVariableW(kTestStatsPortVariable, port, 8);
  bool digits = n >= 1 && n <= 5;
  for (DWORD i = 0; digits && i < n; ++i) digits = port[i] >= L'0' && port[i] <= L'9';
  if (digits && _wtoi(port) >= 1 && _wtoi(port) <= 65535) host += L":" + std::wstring(port);
#endif
  return host;
}

StatSenderHooks& DefaultStatSenderHooks() {
  // Left alive past the sender: a worker still inside a send at exit keeps using it.
  static StatSenderHooks* hooks = new DefaultHooks();
  return *hooks;
}

struct CTavrinHttpLog::StartLock {
  CriticalSection cs;
  StartLock() {
    if (!cs.initialized()) ThrowLastError();
  }
};

struct WakeEvent::Impl {
  CriticalSection lock;
  UniqueHandle event;
};

WakeEvent::WakeEvent() {
  std::unique_ptr<Impl> made(new Impl());
  if (!made->lock.initialized()) ThrowLastError();
  made->event.reset(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!made->event) ThrowLastError();
  impl = made.release();
}

WakeEvent::~WakeEvent() {
  // A worker that may still use the lock and the event keeps them: they are left, not freed.
  if (!abandoned) delete impl;
}

void WakeEvent::Lock() { EnterCriticalSection(impl->lock.get()); }
void WakeEvent::Unlock() { LeaveCriticalSection(impl->lock.get()); }
void WakeEvent::Signal() { SetEvent(impl->event.get()); }
void WakeEvent::WaitForSignal() { WaitForSingleObject(impl->event.get(), INFINITE); }

void thread_base::ThreadLoop() {
  for (;;) {
    ThreadState now;
    {
      WakeEvent::Held held(wakeEvent);
      wakeEvent.Wait([this] { return state != THREAD_STATE_IDLE; });
      now = state;
    }
    if (now != THREAD_STATE_WORK) return;
    Run();
  }
}

CTavrinHttpLog* CTavrinHttpLog::Instance() {
  static CTavrinHttpLog instance(DefaultStatSenderHooks());
  return &instance;
}

CTavrinHttpLog::CTavrinHttpLog(StatSenderHooks& hooks) {
  std::unique_ptr<Shared> made(new Shared());
  made->hooks = &hooks;
  made->startLock.reset(new StartLock());
  shared = made.release();
  RegistryLock registry;
  Registry().instance = this;
}

CTavrinHttpLog::~CTavrinHttpLog() {
  std::vector<uint32_t> pendingTimers;
  {
    RegistryLock registry;
    if (Registry().instance == this) Registry().instance = nullptr;
    for (const auto& entry : Registry().requests) pendingTimers.push_back(entry.first);
    Registry().requests.clear();
  }
  // Outside the registry lock: a synchronous kill waits for a callback that may be waiting for it.
  for (uint32_t id : pendingTimers) shared->hooks->KillRetryTimer(id);

  {
    WakeEvent::Held held(wakeEvent);
    state = THREAD_STATE_STOP;
    wakeEvent.Signal();
  }

  bool workerEnded = true;
  if (threadHandle) {
    workerEnded = WaitForSingleObject(threadHandle, kStopWaitMs) == WAIT_OBJECT_0;
    CloseNow<HandleTraits>(std::exchange(threadHandle, nullptr));
  }
  if (!workerEnded) {
    // The worker is still inside a send; everything it can reach stays, and the ending process
    // takes the thread with it.
    wakeEvent.Abandon();
    return;
  }
  delete shared;
  shared = nullptr;
}

void CTavrinHttpLog::SetUseWinInet(bool use) { shared->useWinInet = use; }
void CTavrinHttpLog::SetQd(const wchar_t* channel) { shared->qdOverride = channel ? channel : L""; }
void CTavrinHttpLog::SetOqd(const wchar_t* channel) { shared->oqdOverride = channel ? channel : L""; }

void CTavrinHttpLog::StartOnce() {
  ScopedCriticalSection held(shared->startLock->cs);
  if (!started) {
    if (!threadHandle) {
      uintptr_t handle = _beginthreadex(nullptr, 0, ThreadEntry, static_cast<thread_base*>(this), 0, nullptr);
      threadHandle = reinterpret_cast<void*>(handle);
    }
    started = 1;
    CollectContext();
  }
}

void CTavrinHttpLog::CollectContext() { shared->hooks->CollectContext(shared->context); }

void CTavrinHttpLog::Enqueue(const StatRequest& request) {
  WakeEvent::Held held(wakeEvent);
  // Once told to stop, the sender takes nothing more: the worker is leaving.
  if (state != THREAD_STATE_STOP) {
    shared->queue.push_back(request);
    state = THREAD_STATE_WORK;
    wakeEvent.Signal();
  }
}

void CTavrinHttpLog::Report(const wchar_t* query, int32_t retryEnabled) {
  // A report that comes after the exit-time destructor released everything is dropped.
  if (!query || !shared) return;
  StartOnce();
  StatRequest request;
  request.query = query;
  request.retryEnabled = retryEnabled;
  Enqueue(request);
}

void CTavrinHttpLog::WaitBeforeExit() {
  if (CurrentState() == THREAD_STATE_WORK) shared->hooks->SleepMs(kExitWaitMs);
}

void CTavrinHttpLog::Run() {
  for (;;) {
    StatRequest request;
    {
      WakeEvent::Held held(wakeEvent);
      if (state == THREAD_STATE_STOP) return;
      if (shared->queue.empty()) {
        state = THREAD_STATE_IDLE;
        return;
      }
      request = shared->queue.front();
      shared->queue.pop_front();
    }
    Send(request);
  }
}

void CTavrinHttpLog::Send(const StatRequest& request) {
  std::wstring qd, oqd;
  ChooseChannels(shared->context, shared->qdOverride, shared->oqdOverride, &qd, &oqd);
  std::wstring url = BuildStatUrl(shared->hooks->Host(), shared->context, qd, oqd, request);
  bool sent = shared->hooks->SendUrl(url, shared->useWinInet);
  shared->hooks->LogUrl(url);
  if (!sent && request.retryEnabled != 0 && request.retryCount < kMaxRetries) ScheduleRetry(request);
}

void CTavrinHttpLog::ScheduleRetry(const StatRequest& request) {
  StatRequest retry = request;
  retry.retryDelayMs = request.retryDelayMs + kRetryStepMs;
  retry.retryCount = request.retryCount + 1;
  // The timer is made and its request stored under the registry lock, which its callback takes
  // first: the callback always finds what it fires for.
  RegistryLock registry;
  if (Registry().instance != this) return;  // shutting down
  uint32_t id = shared->hooks->StartRetryTimer(retry.retryDelayMs);
  if (id != 0) Registry().requests[id] = retry;
}

void CTavrinHttpLog::OnRetryTimer(uint32_t timerId) {
  // The timers are one-shot: the system has released this one before its callback runs.
  RegistryLock registry;
  auto it = Registry().requests.find(timerId);
  if (it == Registry().requests.end()) return;
  StatRequest request = it->second;
  Registry().requests.erase(it);
  CTavrinHttpLog* sender = Registry().instance;
  if (!sender) return;
  sender->StartOnce();
  sender->Enqueue(request);
}

StatContext CTavrinHttpLog::ContextForTesting() const {
  ScopedCriticalSection held(shared->startLock->cs);
  return shared->context;
}

size_t CTavrinHttpLog::PendingRetriesForTesting() const {
  RegistryLock registry;
  return Registry().requests.size();
}

ThreadState CTavrinHttpLog::CurrentState() {
  WakeEvent::Held held(wakeEvent);
  return state;
}

ThreadState CTavrinHttpLog::StateForTesting() { return CurrentState(); }
