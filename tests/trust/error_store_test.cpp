// The per-thread error store: records per thread, one store shared with a second module of ours,
// purge of ended threads, takeover by the last detach, a squatted mutex and forged blocks.
#include <gtest/gtest.h>

#include <windows.h>

#include <cerrno>
#include <process.h>

#include <test_paths.h>

#include "trust/error_store.h"

namespace {

unsigned __stdcall RecordNine(void*) {
  SetLibraryError(9);
  return GetThreadLastErrorRecord()->code;
}

unsigned __stdcall RecordOnce(void*) {
  SetLibraryError(1);
  return 0;
}

unsigned __stdcall RecordAndCount(void*) {
  SetLibraryError(2);
  return ErrorStoreThreadCount();
}

struct SquatContext {
  const wchar_t* name;
  HANDLE ready, release;
};

unsigned __stdcall Squat(void* p) {
  auto* c = static_cast<SquatContext*>(p);
  HANDLE m = CreateMutexW(nullptr, TRUE, c->name);
  SetEvent(c->ready);
  WaitForSingleObject(c->release, INFINITE);
  ReleaseMutex(m);
  CloseHandle(m);
  return 0;
}

HANDLE Start(unsigned(__stdcall* proc)(void*), void* arg = nullptr) {
  return reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, proc, arg, 0, nullptr));
}

struct Peer {
  HMODULE module =
      LoadLibraryW((std::wstring(ONDREL_TEST_BIN_WIN) + L"\\trust_error_store_peer.dll").c_str());
  ~Peer() {
    if (module) FreeLibrary(module);
  }
  template <typename F>
  F Get(const char* name) {
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  }
};

TEST(ErrorStore, SettersRecordPerThreadAndKeepTheCallersErrors) {
  ASSERT_TRUE(ErrorStoreAttached());
  const struct {
    const wchar_t* source;
    uint32_t kind;
  } cases[] = {{L"__crt", ERROR_KIND_ERRNO},
               {L"__CRT", ERROR_KIND_WIN32},
               {L"", ERROR_KIND_WIN32},
               {nullptr, ERROR_KIND_WIN32}};
  for (const auto& c : cases) {
    errno = ENOENT;
    SetLastError(ERROR_ACCESS_DENIED);
    EXPECT_EQ(SetSystemError(c.source), c.kind);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    ThreadLastErrorInfo* r = GetThreadLastErrorRecord();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->kind, c.kind);
    EXPECT_EQ(r->code, c.kind == ERROR_KIND_ERRNO ? uint32_t(ENOENT) : uint32_t(ERROR_ACCESS_DENIED));
  }
  SetLastError(ERROR_FILE_NOT_FOUND);
  errno = EINVAL;
  EXPECT_EQ(SetLibraryError(17), ERROR_KIND_LIBRARY);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(GetThreadLastErrorRecord()->code, 17u);

  // Another thread has its own record.
  HANDLE t = Start(RecordNine);
  WaitForSingleObject(t, INFINITE);
  DWORD code = 0;
  GetExitCodeThread(t, &code);
  CloseHandle(t);
  EXPECT_EQ(code, 9u);
  EXPECT_EQ(GetThreadLastErrorRecord()->code, 17u);
}

TEST(ErrorStore, SharedWithASecondModule) {
  Peer peer;
  ASSERT_NE(peer.module, nullptr);
  auto set = peer.Get<uint32_t(__cdecl*)(uint32_t)>("PeerSetLibraryError");
  auto record = peer.Get<ThreadLastErrorInfo*(__cdecl*)()>("PeerRecord");
  auto attached = peer.Get<int(__cdecl*)()>("PeerAttached");
  ASSERT_TRUE(set && record && attached);
  EXPECT_EQ(attached(), 1);
  EXPECT_EQ(set(14), ERROR_KIND_LIBRARY);
  EXPECT_EQ(record(), GetThreadLastErrorRecord());
  EXPECT_EQ(GetThreadLastErrorRecord()->code, 14u);
  SetLibraryError(16);
  EXPECT_EQ(record()->code, 16u);
}

TEST(ErrorStore, EndedThreadsArePurgedByTheNextNewThread) {
  HANDLE a = Start(RecordOnce);
  WaitForSingleObject(a, INFINITE);
  const uint32_t withEnded = ErrorStoreThreadCount();
  CloseHandle(a);  // the thread is gone once its last handle is closed
  HANDLE b = Start(RecordAndCount);
  WaitForSingleObject(b, INFINITE);
  DWORD afterPurge = 0;
  GetExitCodeThread(b, &afterPurge);
  CloseHandle(b);
  // b's lookup removed a's node and added its own.
  EXPECT_EQ(afterPurge, withEnded);
}

// Last module out frees the store; the next attach makes a new one.
TEST(ErrorStore, DetachAndAttachAgain) {
  ErrorStoreDetach();
  EXPECT_FALSE(ErrorStoreAttached());
  EXPECT_EQ(SetLibraryError(1), ERROR_STORE_NO_RECORD);
  EXPECT_EQ(SetSystemError(L""), ERROR_STORE_NO_RECORD);
  EXPECT_EQ(GetThreadLastErrorRecord(), nullptr);
  ErrorStoreAttach();
  ASSERT_TRUE(ErrorStoreAttached());
  EXPECT_EQ(SetLibraryError(5), ERROR_KIND_LIBRARY);
  EXPECT_EQ(ErrorStoreThreadCount(), 1u);
}

// Forged blocks: a block with the tags but the wrong size word, or one pointing at no store, is
// never taken for the store.
TEST(ErrorStore, ForgedBlocksAreNotTrusted) {
  ErrorStoreDetach();
  uint32_t* wrongSize = static_cast<uint32_t*>(HeapAlloc(GetProcessHeap(), 0, 16));
  uint32_t* noStore = static_cast<uint32_t*>(HeapAlloc(GetProcessHeap(), 0, 16));
  wrongSize[0] = noStore[0] = ERROR_STORE_TAG1;
  wrongSize[1] = noStore[1] = ERROR_STORE_TAG2;
  wrongSize[2] = 8;
  wrongSize[3] = 0x10;
  noStore[2] = 16;
  noStore[3] = 0x20;  // not a heap block
  ErrorStoreAttach();
  ASSERT_TRUE(ErrorStoreAttached());
  EXPECT_EQ(SetLibraryError(8), ERROR_KIND_LIBRARY);
  ErrorStoreDetach();
  // Our detach freed only our own block: the forged ones are still intact.
  EXPECT_EQ(wrongSize[0], ERROR_STORE_TAG1);
  EXPECT_EQ(noStore[3], 0x20u);
  HeapFree(GetProcessHeap(), 0, wrongSize);
  HeapFree(GetProcessHeap(), 0, noStore);
  ErrorStoreAttach();
  EXPECT_TRUE(ErrorStoreAttached());
}

// Someone holding the store's mutex must not hang the attach: the module goes on without a store.
TEST(ErrorStore, SquattedMutexGivesUpInsteadOfHanging) {
  ErrorStoreDetach();
  wchar_t name[80];
  _snwprintf(name, 79, L"6c1f3a52-8d7e-4b0a-9f21-3e5d7c9a0b14 %lu",
             static_cast<unsigned long>(GetCurrentProcessId()));
  name[79] = 0;
  HANDLE ready = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SquatContext ctx{name, ready, release};
  HANDLE squatter = Start(Squat, &ctx);
  WaitForSingleObject(ready, INFINITE);
  ErrorStoreAttach();
  EXPECT_FALSE(ErrorStoreAttached());
  EXPECT_EQ(SetLibraryError(1), ERROR_STORE_NO_RECORD);
  SetEvent(release);
  WaitForSingleObject(squatter, INFINITE);
  CloseHandle(squatter);
  CloseHandle(ready);
  CloseHandle(release);
  ErrorStoreAttach();
  EXPECT_TRUE(ErrorStoreAttached());
}

}  // namespace
