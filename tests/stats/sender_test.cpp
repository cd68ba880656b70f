// The sender's queue, worker, retry timers and exit waits, over a fake transport and fake timers.
#include <gtest/gtest.h>

#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "stats/tavrin_http_log.h"

namespace {

// Drives CTavrinHttpLog through hooks that stand in for the network, the timers, the sleeps and
// the gathering of the context, so no test needs a server or sits out a real retry delay. A report
// is queued by the caller and sent on the sender's worker thread, which ends up in
// FakeHooks::SendUrl; a failed send may ask for a timer, and the test plays that timer by calling
// OnRetryTimer. The hooks note each call in vectors that the worker and the test share, so both
// sides go through the Lock. Tests poll those records for a bounded time and then check counts.
// The hooks are declared before the sender so that they outlive it.
class Lock {
 public:
  Lock() { InitializeCriticalSection(&cs); }
  ~Lock() { DeleteCriticalSection(&cs); }
  void Enter() { EnterCriticalSection(&cs); }
  void Leave() { LeaveCriticalSection(&cs); }

 private:
  CRITICAL_SECTION cs;
};

// Records everything the sender asks of the outside world. A closed gate holds every send until
// it is opened.
class FakeHooks : public StatSenderHooks {
 public:
  FakeHooks() {
    // Both events are manual-reset. The gate starts open, so sends pass until a test closes it;
    // sendEntered is not reset anywhere, so it tells only that a first send has begun.
    gate = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    sendEntered = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  }
  ~FakeHooks() override {
    CloseHandle(gate);
    CloseHandle(sendEntered);
  }

  void CollectContext(StatContext& context) override {
    // Racing reporters could get here together, and a plain increment might lose one count and
    // hide a second gathering.
    InterlockedIncrement(&collects);
    if (collectDelayMs) Sleep(collectDelayMs);
    context.m = L"m";
    // Fields not set here, such as m2 and ver, stay empty and show up as bare keys in the expected
    // URL.
    context.qd = L"regnew";
    context.oqd = L"regfirst";
    context.soft = L"2021092913";
    context.nb = L"1";  // filled last: a request with nb=1 saw a complete context
  }
  bool SendUrl(const std::wstring& url, bool useWinInet) override {
    // Signalled before the wait on the gate; the other way round, WaitSendEntered would time out
    // whenever the gate is closed.
    SetEvent(sendEntered);
    WaitForSingleObject(gate, INFINITE);
    // The lock is taken only after the gate, so a test can still read the records while a send is
    // held.
    lock.Enter();
    urls.push_back(url);
    transports.push_back(useWinInet);
    lock.Leave();
    // The URL is on record before the sender learns the result, so a test that has seen the send
    // must still poll for what follows, such as a retry timer.
    return sendSucceeds;
  }
  void LogUrl(const std::wstring& url) override {
    lock.Enter();
    logged.push_back(url);
    lock.Leave();
  }
  uint32_t StartRetryTimer(uint32_t delayMs) override {
    lock.Enter();
    // Recorded even when timersWork is false, which gives the test of failing timers something to
    // wait for.
    timerDelays.push_back(delayMs);
    uint32_t id = ++lastTimerId;
    lock.Leave();
    // An id of 0 tells the sender that no timer was made.
    if (!timersWork) return 0;
    // A timer that fires before its maker has even returned.
    if (fireAtOnce)
      CloseHandle(reinterpret_cast<HANDLE>(_beginthreadex(
          nullptr, 0, FireTimer, reinterpret_cast<void*>(static_cast<uintptr_t>(id)), 0, nullptr)));
    return id;
  }
  // The timer id travels inside the thread's pointer argument, so there is no allocation to free.
  static unsigned __stdcall FireTimer(void* id) {
    CTavrinHttpLog::OnRetryTimer(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(id)));
    return 0;
  }
  void KillRetryTimer(uint32_t timerId) override {
    lock.Enter();
    killed.push_back(timerId);
    lock.Leave();
  }
  void SleepMs(uint32_t ms) override {
    lock.Enter();
    // Only notes the request and returns at once, so an exit wait of 3000 ms costs the test
    // nothing.
    sleeps.push_back(ms);
    lock.Leave();
  }
  std::wstring Host() override { return L"h"; }

  void CloseGate() { ResetEvent(gate); }
  void OpenGate() { SetEvent(gate); }
  bool WaitSendEntered() { return WaitForSingleObject(sendEntered, 20000) == WAIT_OBJECT_0; }

  std::vector<std::wstring> Urls() {
    lock.Enter();
    std::vector<std::wstring> copy = urls;
    lock.Leave();
    return copy;
  }
  // Bounded wait for count sends (the test fails on the count, never on the time).
  std::vector<std::wstring> WaitForSends(size_t count) {
    std::vector<std::wstring> seen = Urls();
    // Up to 1000 rounds of 10 ms, about ten seconds. The result may hold fewer or more URLs than
    // asked for, so callers that depend on the number check the size.
    for (int i = 0; i < 1000 && seen.size() < count; ++i) {
      Sleep(10);
      seen = Urls();
    }
    return seen;
  }
  template <class T>
  std::vector<T> Copy(const std::vector<T>& v) {
    // Copied under the lock because a push_back on the worker may move the vector's storage during
    // the read.
    lock.Enter();
    std::vector<T> copy = v;
    lock.Leave();
    return copy;
  }

  volatile LONG collects = 0;
  // These switches are read without the lock, so a test sets them before its first Report.
  DWORD collectDelayMs = 0;
  bool sendSucceeds = true;
  bool timersWork = true;
  bool fireAtOnce = false;
  std::vector<std::wstring> urls, logged;
  std::vector<bool> transports;
  std::vector<uint32_t> timerDelays, killed, sleeps;
  // Incremented before use, so the first timer gets id 101.
  uint32_t lastTimerId = 100;

 private:
  Lock lock;
  HANDLE gate;
  HANDLE sendEntered;
};

// Cuts the URL down to the report's own query: "...&nb=1&status=3&error=0" gives
// "status=3&error=0", the same text as Query(3). Without "&status=" the npos + 1 wraps to 0 and
// the whole URL comes back.
std::wstring Tail(const std::wstring& url) { return url.substr(url.rfind(L"&status=") + 1); }

std::wstring Query(int n) { return L"status=" + std::to_wstring(n) + L"&error=0"; }

TEST(StatSender, NullQueryQueuesNothingAndStartsNoWorker) {
  FakeHooks hooks;
  {
    // The inner block destroys the sender before the checks, so they cover its destructor as well.
    CTavrinHttpLog sender(hooks);
    sender.Report(static_cast<const wchar_t*>(nullptr), 0);
    EXPECT_FALSE(sender.WorkerStartedForTesting());
    sender.WaitBeforeExit();
  }
  EXPECT_EQ(hooks.collects, 0);
  EXPECT_TRUE(hooks.Urls().empty());
  EXPECT_TRUE(hooks.sleeps.empty());
}

TEST(StatSender, ReportsLeaveInQueueOrderEachOnceWithTheChosenTransport) {
  FakeHooks hooks;
  CTavrinHttpLog sender(hooks);
  sender.SetUseWinInet(true);
  sender.SetQd(L"cmd");
  // With qd overridden and oqd empty, the URL carries an empty ipartner and not the registry's
  // regfirst.
  sender.SetOqd(L"");
  // The closed gate holds the first send, so the other reports pile up in the queue and their
  // order is put to the test.
  hooks.CloseGate();
  for (int i = 1; i <= 30; ++i) sender.Report(Query(i), 0);
  hooks.OpenGate();
  std::vector<std::wstring> urls = hooks.WaitForSends(30);
  ASSERT_EQ(urls.size(), 30u);
  for (int i = 0; i < 30; ++i) EXPECT_EQ(Tail(urls[i]), Query(i + 1));
  EXPECT_EQ(urls[0],
            L"https://h/guard/"
            L"instcomp.htm?soft=2021092913&m=m&m2=&pid=cmd&ipartner=&ver=&sysver=&pa=&s1=&s2=&com=&nb=1"
            L"&status=1&error=0");
  EXPECT_EQ(hooks.Copy(hooks.logged), urls);
  for (bool winInet : hooks.Copy(hooks.transports)) EXPECT_TRUE(winInet);
  EXPECT_EQ(hooks.collects, 1);
}

TEST(StatSender, ChannelsFallBackToTheRegistryWithoutOverrides) {
  FakeHooks hooks;
  CTavrinHttpLog sender(hooks);
  sender.Report(Query(3), 0);
  std::vector<std::wstring> urls = hooks.WaitForSends(1);
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_NE(urls[0].find(L"&pid=regnew&ipartner=regfirst&"), std::wstring::npos);
  EXPECT_FALSE(hooks.Copy(hooks.transports)[0]);  // WinINet off: the curl-style transport
}

TEST(StatSender, ReportQueuedDuringTheLastSendIsSentWithoutAnotherReport) {
  FakeHooks hooks;
  CTavrinHttpLog sender(hooks);
  hooks.CloseGate();
  sender.Report(Query(1), 0);
  // The second report must arrive while the first is being sent; queued any earlier, both might be
  // waiting before the worker took the first.
  ASSERT_TRUE(hooks.WaitSendEntered());
  sender.Report(Query(2), 0);
  hooks.OpenGate();
  std::vector<std::wstring> urls = hooks.WaitForSends(2);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(Tail(urls[1]), Query(2));
}

// Lives on the test's stack, so the test has to wait for both threads before it returns.
struct RaceArgs {
  CTavrinHttpLog* sender;
  HANDLE go;
  int n;
};

unsigned __stdcall RaceReporter(void* p) {
  auto* args = static_cast<RaceArgs*>(p);
  WaitForSingleObject(args->go, INFINITE);
  args->sender->Report(Query(args->n), 0);
  return 0;
}

TEST(StatSender, TwoRacingFirstReportsGatherTheContextOnce) {
  FakeHooks hooks;
  // Keeps the first gathering open for 200 ms, long enough for the other report to run into it.
  hooks.collectDelayMs = 200;
  CTavrinHttpLog sender(hooks);
  // Manual-reset, so a single SetEvent lets both threads go.
  HANDLE go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  RaceArgs a = {&sender, go, 1}, b = {&sender, go, 2};
  HANDLE threads[2] = {
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RaceReporter, &a, 0, nullptr)),
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, RaceReporter, &b, 0, nullptr)),
  };
  SetEvent(go);
  WaitForMultipleObjects(2, threads, TRUE, INFINITE);
  CloseHandle(threads[0]);
  CloseHandle(threads[1]);
  CloseHandle(go);
  std::vector<std::wstring> urls = hooks.WaitForSends(2);
  ASSERT_EQ(urls.size(), 2u);
  EXPECT_EQ(hooks.collects, 1);
  for (const std::wstring& url : urls) EXPECT_NE(url.find(L"&nb=1&"), std::wstring::npos) << url.c_str();
}

TEST(StatSender, ExitWaitSleepsOnceOnlyWhileWorkIsPending) {
  FakeHooks hooks;
  CTavrinHttpLog sender(hooks);
  sender.WaitBeforeExit();
  EXPECT_TRUE(hooks.Copy(hooks.sleeps).empty());

  hooks.CloseGate();
  sender.Report(Query(1), 0);
  ASSERT_TRUE(hooks.WaitSendEntered());
  sender.WaitBeforeExit();
  // The gate is still closed when the wait returns, so it is one sleep of 3000 ms and not a wait
  // for the queue to drain.
  EXPECT_EQ(hooks.Copy(hooks.sleeps), std::vector<uint32_t>{3000});
  hooks.OpenGate();
  hooks.WaitForSends(1);
  // Drained: the worker goes back to idle and the exit wait returns at once.
  for (int i = 0; i < 1000 && sender.StateForTesting() != THREAD_STATE_IDLE; ++i) Sleep(10);
  ASSERT_EQ(sender.StateForTesting(), THREAD_STATE_IDLE);
  sender.WaitBeforeExit();
  // Still the one sleep from before; an idle sender adds none.
  EXPECT_EQ(hooks.Copy(hooks.sleeps).size(), 1u);
}

TEST(StatSender, FailedReportWithRetriesIsSentFourTimesAtGrowingDelays) {
  FakeHooks hooks;
  hooks.sendSucceeds = false;
  CTavrinHttpLog sender(hooks);
  // The second argument of 1 allows retries; the tests that pass 0 expect a failed report to be
  // dropped.
  sender.Report(Query(4), 1);
  for (size_t sends = 1; sends <= 4; ++sends) {
    ASSERT_EQ(hooks.WaitForSends(sends).size(), sends);
    if (sends == 4) break;
    std::vector<uint32_t> delays;
    for (int i = 0; i < 1000 && (delays = hooks.Copy(hooks.timerDelays)).size() < sends; ++i) Sleep(10);
    ASSERT_EQ(delays.size(), sends);
    // The delays after sends 1, 2 and 3 are 300000, 600000 and 900000 ms, that is 5, 10 and 15
    // minutes.
    EXPECT_EQ(delays.back(), 300000u * sends);
    EXPECT_EQ(sender.PendingRetriesForTesting(), 1u);
    // Plays the timer just made. The request has left the pending set by the time the call
    // returns, and the next round waits for its new send.
    CTavrinHttpLog::OnRetryTimer(hooks.lastTimerId);
    EXPECT_EQ(sender.PendingRetriesForTesting(), 0u);
  }
  // The fourth failure is final.
  Sleep(50);
  EXPECT_EQ(hooks.Copy(hooks.timerDelays).size(), 3u);
  EXPECT_EQ(hooks.Urls().size(), 4u);
  for (const std::wstring& url : hooks.Urls()) EXPECT_EQ(Tail(url), Query(4));
}

TEST(StatSender, RetryTimerFiringAtOnceStillFindsItsRequest) {
  FakeHooks hooks;
  hooks.sendSucceeds = false;
  // The timer thread may report its id before StartRetryTimer has returned it, so the sender has
  // to be able to match the two in either order.
  hooks.fireAtOnce = true;
  CTavrinHttpLog sender(hooks);
  sender.Report(Query(7), 1);
  std::vector<std::wstring> urls = hooks.WaitForSends(4);
  ASSERT_EQ(urls.size(), 4u);
  for (const std::wstring& url : urls) EXPECT_EQ(Tail(url), Query(7));
  EXPECT_EQ(hooks.Copy(hooks.timerDelays), (std::vector<uint32_t>{300000, 600000, 900000}));
}

TEST(StatSender, FailedReportWithoutRetriesIsDropped) {
  FakeHooks hooks;
  hooks.sendSucceeds = false;
  CTavrinHttpLog sender(hooks);
  sender.Report(Query(3), 0);
  ASSERT_EQ(hooks.WaitForSends(1).size(), 1u);
  // The URL is logged although the send failed.
  EXPECT_EQ(hooks.Copy(hooks.logged).size(), 1u);
  EXPECT_TRUE(hooks.Copy(hooks.timerDelays).empty());
  EXPECT_EQ(sender.PendingRetriesForTesting(), 0u);
}

TEST(StatSender, RetryTimerThatCannotBeMadeDropsTheRequest) {
  FakeHooks hooks;
  hooks.sendSucceeds = false;
  hooks.timersWork = false;
  CTavrinHttpLog sender(hooks);
  sender.Report(Query(3), 1);
  ASSERT_EQ(hooks.WaitForSends(1).size(), 1u);
  for (int i = 0; i < 1000 && hooks.Copy(hooks.timerDelays).empty(); ++i) Sleep(10);
  EXPECT_EQ(sender.PendingRetriesForTesting(), 0u);
}

TEST(StatSender, PendingRetryIsKilledAtExitAndALateTimerQueuesNothing) {
  FakeHooks hooks;
  hooks.sendSucceeds = false;
  uint32_t id = 0;
  {
    CTavrinHttpLog sender(hooks);
    sender.Report(Query(3), 1);
    for (int i = 0; i < 1000 && sender.PendingRetriesForTesting() == 0; ++i) Sleep(10);
    ASSERT_EQ(sender.PendingRetriesForTesting(), 1u);
    // Read while the retry is pending, so it is the id that the destructor should kill.
    id = hooks.lastTimerId;
  }
  EXPECT_EQ(hooks.Copy(hooks.killed), std::vector<uint32_t>{id});
  FakeHooks later;
  CTavrinHttpLog next(later);
  // OnRetryTimer is static and gets only an id. A stale id must not wake the sender that happens
  // to be alive now.
  CTavrinHttpLog::OnRetryTimer(id);
  EXPECT_EQ(later.collects, 0);
  EXPECT_FALSE(next.WorkerStartedForTesting());
}

TEST(StatSender, ExitDuringASendReturnsAndDropsQueuedAndLaterReports) {
  // The worker outlives the sender here: its hooks and the sender's storage are left alive.
  auto* hooks = new FakeHooks();
  auto* sender = new CTavrinHttpLog(*hooks);
  hooks->CloseGate();
  sender->Report(Query(1), 0);
  ASSERT_TRUE(hooks->WaitSendEntered());
  sender->Report(Query(2), 0);
  DWORD start = GetTickCount();
  sender->~CTavrinHttpLog();  // waits at most its bounded time for the blocked worker
  printf("destructor with a send in progress returned after %lu ms\n", GetTickCount() - start);
  // Told to stop, the sender takes no more reports (a late reporter on another thread).
  sender->Report(Query(3), 0);
  hooks->OpenGate();
  std::vector<std::wstring> urls = hooks->WaitForSends(1);
  Sleep(200);
  // Read again after a 200 ms pause, so that a wrongly sent second or third report would have had
  // time to show up.
  urls = hooks->Urls();
  ASSERT_EQ(urls.size(), 1u);
  EXPECT_EQ(Tail(urls[0]), Query(1));
}

}  // namespace
