// The process-wide sender of install status reports. A caller hands it the report's own query;
// the sender gathers the machine and environment values once, on the caller's thread, queues the
// report and leaves the network to a worker thread of its own, which sends the queued reports one
// at a time in queue order.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>

#include "stats/stat_request.h"

enum ThreadState : uint32_t {
  THREAD_STATE_WORK = 0,  // requests are queued; the loop runs the work operation
  THREAD_STATE_IDLE = 1,  // nothing queued; the loop waits
  THREAD_STATE_STOP = 3,  // set by the destructor; final
};

// The one lock of the worker protocol and its wake-up: a critical section and an auto-reset
// event. The waiter tests its condition under the lock before it waits, so a signal given while
// nobody waits is not lost. Only one thread waits (the worker).
class WakeEvent {
 public:
  WakeEvent();
  ~WakeEvent();
  WakeEvent(const WakeEvent&) = delete;
  WakeEvent& operator=(const WakeEvent&) = delete;

  void Lock();
  void Unlock();
  // Called with the lock held; returns with the lock held and the condition true.
  template <class Condition>
  void Wait(Condition condition) {
    while (!condition()) {
      Unlock();
      WaitForSignal();
      Lock();
    }
  }
  void Signal();
  // Keeps the lock and event alive for a thread that may still use them after the owner is gone.
  void Abandon() { abandoned = true; }

  // Holds the lock for a scope.
  class Held {
   public:
    explicit Held(WakeEvent& event) : event_(event) { event_.Lock(); }
    ~Held() { event_.Unlock(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

   private:
    WakeEvent& event_;
  };

 private:
  void WaitForSignal();
  struct Impl;
  // Deliberately a plain pointer: an abandoned event keeps it (and what it points to) as it was,
  // for the worker that still uses it after the destructor.
  Impl* impl;
  bool abandoned = false;
};

// A small worker-thread base: a state and a wake-up event.
class thread_base {
 public:
  virtual void ThreadLoop();
  virtual void Run() = 0;

 protected:
  thread_base() = default;
  ~thread_base() = default;

  void* threadHandle = nullptr;
  WakeEvent wakeEvent;
  ThreadState state = THREAD_STATE_IDLE;
};

// What the sender needs from the system. The default binds the real environment probes, the
// WinINet client, the curl-style transport, multimedia timers and the logger; tests replace it.
class StatSenderHooks {
 public:
  virtual ~StatSenderHooks() = default;
  virtual void CollectContext(StatContext& context) = 0;
  // One send of a finished URL; true when the endpoint answered (any final status).
  virtual bool SendUrl(const std::wstring& url, bool useWinInet) = 0;
  virtual void LogUrl(const std::wstring& url) = 0;
  // A one-shot timer that calls CTavrinHttpLog::OnRetryTimer with its id; 0 when none was made.
  virtual uint32_t StartRetryTimer(uint32_t delayMs) = 0;
  // Cancels a timer; after it returns the timer's callback does not start.
  virtual void KillRetryTimer(uint32_t timerId) = 0;
  virtual void SleepMs(uint32_t ms) = 0;
  // The statistics host the URL is built for.
  virtual std::wstring Host() = 0;
};

// The hooks of the shipped setup.
StatSenderHooks& DefaultStatSenderHooks();

class CTavrinHttpLog : public thread_base {
 public:
  // The sender of the process, built on first call and destroyed at exit.
  static CTavrinHttpLog* Instance();

  void SetUseWinInet(bool use);
  void SetQd(const wchar_t* channel);
  void SetQd(const std::wstring& channel) { SetQd(channel.c_str()); }
  void SetOqd(const wchar_t* channel);
  void SetOqd(const std::wstring& channel) { SetOqd(channel.c_str()); }

  // Queues one report; a null query does nothing. Never waits for the network.
  void Report(const wchar_t* query, int32_t retryEnabled);
  void Report(const std::wstring& query, int32_t retryEnabled) { Report(query.c_str(), retryEnabled); }

  // Sleeps 3000 ms once when the worker still has work; returns at once otherwise.
  void WaitBeforeExit();

  // The retry timer's callback (only the id is used).
  static void OnRetryTimer(uint32_t timerId);

  // A sender over other hooks (tests). Only one sender may be alive at a time: the retry timers
  // find the live one through a process-wide pointer.
  explicit CTavrinHttpLog(StatSenderHooks& hooks);
  ~CTavrinHttpLog();
  CTavrinHttpLog(const CTavrinHttpLog&) = delete;
  CTavrinHttpLog& operator=(const CTavrinHttpLog&) = delete;

  // Tests: the values gathered by the first report, and the retries waiting for their timers.
  StatContext ContextForTesting() const;
  size_t PendingRetriesForTesting() const;
  bool WorkerStartedForTesting() const { return threadHandle != nullptr; }
  ThreadState StateForTesting();

 protected:
  void Run() override;

 private:
  void StartOnce();
  void Enqueue(const StatRequest& request);
  void CollectContext();
  void Send(const StatRequest& request);
  void ScheduleRetry(const StatRequest& request);
  ThreadState CurrentState();

  struct StartLock;

  // Everything the worker touches lives in one heap block, so that a worker still inside a send
  // after the destructor's bounded wait never runs on released memory (the block is then left).
  struct Shared {
    StatContext context;
    std::deque<StatRequest> queue;
    std::wstring qdOverride;
    std::wstring oqdOverride;
    bool useWinInet = false;
    StatSenderHooks* hooks = nullptr;
    std::unique_ptr<StartLock> startLock;  // guards the first-use block; a second first reporter waits
  };
  // A plain pointer for the same reason as WakeEvent's: a worker left behind still reads it.
  Shared* shared;
  volatile int32_t started = 0;
};
