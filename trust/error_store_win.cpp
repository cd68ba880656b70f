#include "trust/error_store.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <initializer_list>

#include "util/handles_win.h"

namespace {

// Shared layout (32-bit): every module of ours uses these values and offsets.
constexpr uint32_t kTag1 = ERROR_STORE_TAG1;
constexpr uint32_t kTag2 = ERROR_STORE_TAG2;
constexpr wchar_t kMutexGuid[] = L"6c1f3a52-8d7e-4b0a-9f21-3e5d7c9a0b14";
// A squatted or wedged mutex must not hang the setup: give up and run without a store.
constexpr DWORD kMutexWaitMs = 5000;

struct Node {
  DWORD threadId;
  DWORD reserved;
  ThreadLastErrorInfo info;
  Node* next;
  Node* prev;
};

struct Store {
  HANDLE mutex;
  DWORD tlsIndex;
  Node head;
  Node* cursor;
  LONG refCount;
};

struct PublishedBlock {
  uint32_t tag1;
  uint32_t tag2;
  uint32_t size;
  Store* store;
};

#if defined(_M_IX86) || defined(__i386__)
static_assert(sizeof(Node) == 1456, "node layout is shared with other modules");
static_assert(sizeof(Store) == 1472, "store layout is shared with other modules");
static_assert(sizeof(PublishedBlock) == 16, "block layout is shared with other modules");
#endif

Store* g_store = nullptr;
PublishedBlock* g_block = nullptr;  // the block this module found or published

struct AllocFailed {};

// Every block of the store is on the process heap, where the other modules find and free it.
template <class T>
T* HeapGet() {
  return static_cast<T*>(HeapAlloc(GetProcessHeap(), 0, sizeof(T)));
}
template <class T>
using HeapBlock = UniqueProcessHeap<T>;
template <class T>
void HeapPut(T* p) {
  CloseNow<ProcessHeapTraits<T>>(p);
}

bool Acquire(HANDLE mutex) {
  DWORD r = WaitForSingleObject(mutex, kMutexWaitMs);
  return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// The published block of a live store: a busy 16-byte heap block with both tags, its size word 16,
// pointing at a busy heap block large enough to be a store.
PublishedBlock* FindPublishedBlock() {
  HANDLE heap = GetProcessHeap();
  ScopedHeapLock locked(heap);
  if (!locked.locked()) return nullptr;
  PublishedBlock* candidate = nullptr;
  PROCESS_HEAP_ENTRY e = {};
  const WORD skip = PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE | PROCESS_HEAP_ENTRY_MOVEABLE |
                    PROCESS_HEAP_ENTRY_DDESHARE;
  while (candidate == nullptr && HeapWalk(heap, &e)) {
    if (!(e.wFlags & PROCESS_HEAP_ENTRY_BUSY) || (e.wFlags & skip) || e.cbData < sizeof(PublishedBlock))
      continue;
    auto* b = static_cast<PublishedBlock*>(e.lpData);
    if (b->tag1 == kTag1 && b->tag2 == kTag2 && b->size == sizeof(PublishedBlock)) candidate = b;
  }
  bool storeOk = false;
  if (candidate) {
    e = {};
    while (HeapWalk(heap, &e)) {
      if ((e.wFlags & PROCESS_HEAP_ENTRY_BUSY) && !(e.wFlags & skip) && e.lpData == candidate->store &&
          e.cbData >= sizeof(Store)) {
        storeOk = true;
        break;
      }
    }
  }
  return storeOk ? candidate : nullptr;
}

void FormatMutexName(wchar_t (&name)[65]) {
  _snwprintf(name, 64, L"%ls %lu", kMutexGuid, static_cast<unsigned long>(GetCurrentProcessId()));
  name[64] = 0;
}

void FreeNodes(Store* s) {
  Node* n = s->head.next;
  while (n != &s->head) {
    Node* next = n->next;
    HeapPut(n);
    n = next;
  }
}

void Unlink(Node* n) {
  n->prev->next = n->next;
  n->next->prev = n->prev;
}

void ClearRecord(ThreadLastErrorInfo* r) {
  uint8_t* b = reinterpret_cast<uint8_t*>(r);
  std::memset(b, 0, 12);
  for (size_t at : {12u, 76u, 144u}) std::memset(b + at, 0, 2);
  for (size_t at : {140u, 656u, 662u, 666u}) std::memset(b + at, 0, 4);
}

Node* NewNode(DWORD threadId) {
  Node* n = HeapGet<Node>();
  if (n == nullptr) throw AllocFailed();
  std::memset(&n->info, 0, sizeof(n->info));
  n->threadId = threadId;
  return n;
}

// Walks the store's records with the mutex held: the records of threads that have ended are freed,
// and the calling thread's record is returned (made on first use) and kept in its TLS slot. Null
// when no record can be made.
ThreadLastErrorInfo* OwnRecordLocked(Store* s) {
  const DWORD self = GetCurrentThreadId();
  Node* found = nullptr;
  s->cursor = s->head.next;
  while (s->cursor != &s->head) {
    Node* n = s->cursor;
    s->cursor = n->next;
    if (n->threadId == self) {
      found = n;
      continue;
    }
    const UniqueHandle thread(OpenThread(THREAD_QUERY_INFORMATION, FALSE, n->threadId));
    if (thread) continue;  // still running: its record stays
    if (GetLastError() == ERROR_INVALID_PARAMETER) {
      Unlink(n);
      HeapPut(n);
    } else {
      OutputDebugStringW(L"****** \u5176\u5b83\u9519\u8bef ******\n");
    }
  }
  try {
    if (!found) {
      found = NewNode(self);
      found->next = s->head.next;
      found->prev = &s->head;
      s->head.next->prev = found;
      s->head.next = found;
    }
  } catch (const AllocFailed&) {
    return nullptr;
  }
  if (TlsSetValue(s->tlsIndex, found)) return &found->info;
  Unlink(found);
  HeapPut(found);
  return nullptr;
}

// Runs this module's attach at start and its detach at exit.
struct ModuleAttachment {
  ModuleAttachment() { ErrorStoreAttach(); }
  ~ModuleAttachment() { ErrorStoreDetach(); }
} g_attachment;

}  // namespace

void ErrorStoreAttach() {
  if (g_store) return;
  wchar_t name[65];
  FormatMutexName(name);
  // Created owned; when it existed already, waited for.
  UniqueHandle mutex(CreateMutexW(nullptr, TRUE, name));
  if (!mutex) return;
  if (GetLastError() == ERROR_ALREADY_EXISTS && !Acquire(mutex.get())) return;
  ScopedMutexRelease held(mutex.get());
  if (PublishedBlock* b = FindPublishedBlock()) {
    g_store = b->store;
    g_block = b;
    ++g_store->refCount;
    return;
  }
  HeapBlock<Store> s(HeapGet<Store>());
  if (!s) return;
  std::memset(s.get(), 0, sizeof(Store));
  s->mutex = nullptr;
  s->head.next = s->head.prev = s->cursor = &s->head;
  UniqueTlsIndex tls(TlsAlloc());
  s->tlsIndex = tls.get();
  if (!tls) return;
  HeapBlock<PublishedBlock> block(HeapGet<PublishedBlock>());
  if (!block) return;
  // Published: the store keeps the mutex, the index and both blocks from here on.
  s->mutex = mutex.release();
  tls.release();
  *block.get() = {kTag1, kTag2, sizeof(PublishedBlock), s.get()};
  s->refCount = 1;
  g_store = s.release();
  g_block = block.release();
}

void ErrorStoreDetach() {
  Store* s = g_store;
  if (s == nullptr) return;
  g_store = nullptr;
  HANDLE mutex = s->mutex;
  if (!Acquire(mutex)) return;  // cannot touch shared state safely; leave the store to the other modules
  UniqueHandle closedLast;      // the last module closes the mutex, after it is released below
  ScopedMutexRelease held(mutex);
  if (--s->refCount > 0) {
    g_block = nullptr;
    return;
  }
  // Last module: free the block only when it is still the one of this store.
  if (PublishedBlock* b = FindPublishedBlock(); b != nullptr && b == g_block && b->store == s) {
    ScopedHeapLock locked(GetProcessHeap());
    HeapPut(b);
  }
  g_block = nullptr;
  CloseNow<TlsIndexTraits>(s->tlsIndex);
  FreeNodes(s);
  HeapPut(s);
  closedLast.reset(mutex);
}

bool ErrorStoreAttached() { return g_store != nullptr; }

uint32_t ErrorStoreThreadCount() {
  Store* s = g_store;
  if (s == nullptr || !Acquire(s->mutex)) return 0;
  ScopedMutexRelease held(s->mutex);
  uint32_t n = 0;
  for (Node* p = s->head.next; p != &s->head; p = p->next) ++n;
  return n;
}

ThreadLastErrorInfo* GetThreadLastErrorRecord() {
  const DWORD lastError = GetLastError();
  const int savedErrno = errno;
  ThreadLastErrorInfo* result = nullptr;
  Store* s = g_store;
  if (s) {
    if (Node* own = static_cast<Node*>(TlsGetValue(s->tlsIndex))) {
      result = &own->info;
    } else if (Acquire(s->mutex)) {
      ScopedMutexRelease held(s->mutex);
      result = OwnRecordLocked(s);
    }
  }
  errno = savedErrno;
  SetLastError(lastError);
  return result;
}

uint32_t SetLibraryError(uint32_t code) {
  ThreadLastErrorInfo* r = GetThreadLastErrorRecord();
  if (r == nullptr) return ERROR_STORE_NO_RECORD;
  ClearRecord(r);
  r->code = code;
  r->kind = ERROR_KIND_LIBRARY;
  return ERROR_KIND_LIBRARY;
}

uint32_t SetSystemError(const wchar_t* source) {
  const DWORD lastError = GetLastError();
  const int err = errno;
  ThreadLastErrorInfo* r = GetThreadLastErrorRecord();
  if (r == nullptr) return ERROR_STORE_NO_RECORD;
  ClearRecord(r);
  if (source != nullptr && std::wcscmp(source, L"__crt") == 0) {
    r->code = uint32_t(err);
    r->kind = ERROR_KIND_ERRNO;
    errno = err;
  } else {
    r->code = lastError;
    r->kind = ERROR_KIND_WIN32;
    SetLastError(lastError);
  }
  return r->kind;
}
