// The Win32 owners and scopes on real objects under Wine: what they hold is released once when
// they end (a handle no longer answers, a mutex and a critical section can be taken by another
// thread, a file range can be locked by another handle, the DC has its old object back, a global
// block is unlocked), and ownership handed on is not released twice.
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>
#include <process.h>

#include <utility>

#include "tests/common/temp_folder_win.h"
#include "util/handles_win.h"

namespace {

bool HandleIsOpen(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

template <class Probe>
struct ThreadCall {
  Probe* probe;
  bool answer;
  static unsigned __stdcall Entry(void* p) {
    auto* call = static_cast<ThreadCall*>(p);
    call->answer = (*call->probe)();
    return 0;
  }
};

// Runs a probe on another thread and waits for its answer.
template <class Probe>
bool OnAnotherThread(Probe probe) {
  ThreadCall<Probe> call{&probe, false};
  UniqueHandle thread(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &ThreadCall<Probe>::Entry, &call, 0, nullptr)));
  EXPECT_TRUE(thread);
  WaitForSingleObject(thread.get(), 10000);
  return call.answer;
}

TEST(WinOwners, HandlesAreClosedOnceAndMovesHandOwnershipOn) {
  HANDLE raw = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  ASSERT_TRUE(raw);
  {
    UniqueHandle first(raw);
    UniqueHandle second(std::move(first));
    EXPECT_FALSE(first);
    EXPECT_TRUE(HandleIsOpen(raw));
  }
  EXPECT_FALSE(HandleIsOpen(raw));

  UniqueProcessInformation process;
  STARTUPINFOW startup = {sizeof(startup)};
  wchar_t line[] = L"cmd.exe /c exit 0";
  ASSERT_TRUE(CreateProcessW(nullptr, line, nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr,
                             &startup, process.put()));
  const PROCESS_INFORMATION info = process.get();
  WaitForSingleObject(info.hProcess, 10000);
  process.reset();
  EXPECT_FALSE(HandleIsOpen(info.hProcess));
  EXPECT_FALSE(HandleIsOpen(info.hThread));
}

TEST(WinOwners, AHeldMutexIsReleasedWhenTheScopeEnds) {
  UniqueHandle mutex(CreateMutexW(nullptr, FALSE, nullptr));
  ASSERT_TRUE(mutex);
  auto othersCanTakeIt = [&] {
    if (WaitForSingleObject(mutex.get(), 0) != WAIT_OBJECT_0) return false;
    ReleaseMutex(mutex.get());
    return true;
  };
  ASSERT_EQ(WaitForSingleObject(mutex.get(), 0), WAIT_OBJECT_0);
  {
    ScopedMutexRelease held(mutex.get());
    EXPECT_FALSE(OnAnotherThread(othersCanTakeIt));
  }
  EXPECT_TRUE(OnAnotherThread(othersCanTakeIt));
  EXPECT_TRUE(HandleIsOpen(mutex.get()));  // released, not closed
}

TEST(WinOwners, ACriticalSectionIsHeldForTheScope) {
  CriticalSection section;
  ASSERT_TRUE(section.initialized());
  auto othersCanEnter = [&] {
    if (!TryEnterCriticalSection(section.get())) return false;
    LeaveCriticalSection(section.get());
    return true;
  };
  {
    ScopedCriticalSection held(section);
    EXPECT_FALSE(OnAnotherThread(othersCanEnter));
  }
  EXPECT_TRUE(OnAnotherThread(othersCanEnter));
}

TEST(WinOwners, AFileRangeIsLockedForTheScope) {
  test_support::TempFolder folder(L"file-lock");
  const std::wstring path = folder / L"locked.log";
  auto open = [&] {
    return UniqueFile(CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                                  FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  };
  UniqueFile mine = open();
  UniqueFile other = open();
  ASSERT_TRUE(mine);
  ASSERT_TRUE(other);
  // Another handle asks for the same byte without waiting, as another process would.
  auto othersCanLock = [&] {
    OVERLAPPED at = {};
    at.Offset = 0xFFFFFFFE;
    at.OffsetHigh = 0x7FFFFFFF;
    if (!LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at))
      return false;
    UnlockFileEx(other.get(), 0, 1, 0, &at);
    return true;
  };
  {
    ScopedFileLock held(mine.get(), 0xFFFFFFFE, 0x7FFFFFFF);
    ASSERT_TRUE(held.locked());
    EXPECT_FALSE(othersCanLock());
  }
  EXPECT_TRUE(othersCanLock());

  // A wait with a limit gives up while another handle holds the byte, and takes it when free.
  OVERLAPPED at = {};
  at.Offset = 0xFFFFFFFE;
  at.OffsetHigh = 0x7FFFFFFF;
  ASSERT_TRUE(LockFileEx(other.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &at));
  for (DWORD limit : {0u, 50u})
    EXPECT_FALSE(ScopedFileLock(mine.get(), 0xFFFFFFFE, 0x7FFFFFFF, limit).locked());
  UnlockFileEx(other.get(), 0, 1, 0, &at);
  {
    ScopedFileLock bounded(mine.get(), 0xFFFFFFFE, 0x7FFFFFFF, 50);
    EXPECT_TRUE(bounded.locked());
    EXPECT_FALSE(othersCanLock());
  }
  EXPECT_TRUE(othersCanLock());
}

TEST(WinOwners, DrawingScopesPutTheDcBack) {
  ScopedWindowDc screen(nullptr);
  ASSERT_TRUE(screen);
  UniqueMemoryDc dc(CreateCompatibleDC(screen.get()));
  ASSERT_TRUE(dc);
  const HGDIOBJ original = GetCurrentObject(dc.get(), OBJ_BITMAP);
  UniqueBitmap bitmap(CreateCompatibleBitmap(screen.get(), 4, 4));
  ASSERT_TRUE(bitmap);
  {
    ScopedSelectObject selected(dc.get(), bitmap.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), original);
  const HBITMAP raw = bitmap.get();
  bitmap.reset();
  EXPECT_EQ(GetObjectType(raw), 0u);  // deleted
}

TEST(WinOwners, GlobalBlocksAreUnlockedAndFreed) {
  UniqueGlobal block(GlobalAlloc(GMEM_MOVEABLE, 16));
  ASSERT_TRUE(block);
  {
    ScopedGlobalLock locked(block.get());
    ASSERT_TRUE(locked.get());
    EXPECT_EQ(GlobalFlags(block.get()) & GMEM_LOCKCOUNT, 1u);
  }
  EXPECT_EQ(GlobalFlags(block.get()) & GMEM_LOCKCOUNT, 0u);
}

TEST(WinOwners, AComApartmentIsLeftOnlyWhenItWasEntered) {
  // A thread of its own, so that the apartments of the test runner do not count.
  EXPECT_TRUE(OnAnotherThread([] {
    {
      ScopedComApartment sta(COINIT_APARTMENTTHREADED);
      if (sta.result() != S_OK) return false;
      // The other model is refused, and that refusal is not balanced by a CoUninitialize.
      ScopedComApartment mta(COINIT_MULTITHREADED);
      if (mta.result() != RPC_E_CHANGED_MODE) return false;
    }
    // Left once: a new entry is the first again.
    ScopedComApartment again(COINIT_MULTITHREADED);
    return again.result() == S_OK;
  }));
}

}  // namespace
