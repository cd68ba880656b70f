#include "trust/error_store.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <initializer_list>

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
PublishedBlock* g_block = nullptr;   // the block this module found or published

struct AllocFailed {};

void* HeapGet(size_t n) { return HeapAlloc(GetProcessHeap(), 0, n); }
void HeapPut(void* p) { HeapFree(GetProcessHeap(), 0, p); }

bool Acquire(HANDLE mutex)
{
    DWORD r = WaitForSingleObject(mutex, kMutexWaitMs);
    return r == WAIT_OBJECT_0 || r == WAIT_ABANDONED;
}

// The published block of a live store: a busy 16-byte heap block with both tags, its size word 16,
// pointing at a busy heap block large enough to be a store.
PublishedBlock* FindPublishedBlock()
{
    HANDLE heap = GetProcessHeap();
    if (!HeapLock(heap))
        return nullptr;
    PublishedBlock* candidate = nullptr;
    PROCESS_HEAP_ENTRY e = {};
    const WORD skip = PROCESS_HEAP_REGION | PROCESS_HEAP_UNCOMMITTED_RANGE | PROCESS_HEAP_ENTRY_MOVEABLE |
                      PROCESS_HEAP_ENTRY_DDESHARE;
    while (candidate == nullptr && HeapWalk(heap, &e)) {
        if (!(e.wFlags & PROCESS_HEAP_ENTRY_BUSY) || (e.wFlags & skip) || e.cbData < sizeof(PublishedBlock))
            continue;
        auto* b = static_cast<PublishedBlock*>(e.lpData);
        if (b->tag1 == kTag1 && b->tag2 == kTag2 && b->size == sizeof(PublishedBlock))
            candidate = b;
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
    HeapUnlock(heap);
    return storeOk ? candidate : nullptr;
}

void FormatMutexName(wchar_t (&name)[65])
{
    _snwprintf(name, 64, L"%ls %lu", kMutexGuid, static_cast<unsigned long>(GetCurrentProcessId()));
    name[64] = 0;
}

void FreeNodes(Store* s)
{
    Node* n = s->head.next;
    while (n != &s->head) {
        Node* next = n->next;
        HeapPut(n);
        n = next;
    }
}

void Unlink(Node* n)
{
    n->prev->next = n->next;
    n->next->prev = n->prev;
}

void ClearRecord(ThreadLastErrorInfo* r)
{
    uint8_t* b = reinterpret_cast<uint8_t*>(r);
    std::memset(b, 0, 12);
    for (size_t at : {12u, 76u, 144u})
        std::memset(b + at, 0, 2);
    for (size_t at : {140u, 656u, 662u, 666u})
        std::memset(b + at, 0, 4);
}

Node* NewNode(DWORD threadId)
{
    Node* n = static_cast<Node*>(HeapGet(sizeof(Node)));
    if (n == nullptr)
        throw AllocFailed();
    std::memset(&n->info, 0, sizeof(n->info));
    n->threadId = threadId;
    return n;
}

// Runs this module's attach at start and its detach at exit.
struct ModuleAttachment {
    ModuleAttachment() { ErrorStoreAttach(); }
    ~ModuleAttachment() { ErrorStoreDetach(); }
} g_attachment;

}  // namespace

void ErrorStoreAttach()
{
    if (g_store)
        return;
    wchar_t name[65];
    FormatMutexName(name);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name);
    if (mutex == nullptr)
        return;
    if (GetLastError() == ERROR_ALREADY_EXISTS && !Acquire(mutex)) {
        CloseHandle(mutex);
        return;
    }
    if (PublishedBlock* b = FindPublishedBlock()) {
        g_store = b->store;
        g_block = b;
        ++g_store->refCount;
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return;
    }
    Store* s = static_cast<Store*>(HeapGet(sizeof(Store)));
    DWORD tls = TLS_OUT_OF_INDEXES;
    PublishedBlock* block = nullptr;
    if (s) {
        std::memset(s, 0, sizeof(*s));
        s->mutex = nullptr;
        s->head.next = s->head.prev = s->cursor = &s->head;
        tls = TlsAlloc();
        s->tlsIndex = tls;
        if (tls != TLS_OUT_OF_INDEXES)
            block = static_cast<PublishedBlock*>(HeapGet(sizeof(PublishedBlock)));
    }
    if (block == nullptr) {
        if (tls != TLS_OUT_OF_INDEXES)
            TlsFree(tls);
        if (s)
            HeapPut(s);
        ReleaseMutex(mutex);
        CloseHandle(mutex);
        return;
    }
    s->mutex = mutex;
    *block = {kTag1, kTag2, sizeof(PublishedBlock), s};
    s->refCount = 1;
    g_store = s;
    g_block = block;
    ReleaseMutex(mutex);
}

void ErrorStoreDetach()
{
    Store* s = g_store;
    if (s == nullptr)
        return;
    g_store = nullptr;
    HANDLE mutex = s->mutex;
    if (!Acquire(mutex))
        return;   // cannot touch shared state safely; leave the store to the other modules
    if (--s->refCount > 0) {
        ReleaseMutex(mutex);
        g_block = nullptr;
        return;
    }
    // Last module: free the block only when it is still the one of this store.
    if (PublishedBlock* b = FindPublishedBlock(); b != nullptr && b == g_block && b->store == s) {
        HeapLock(GetProcessHeap());
        HeapPut(b);
        HeapUnlock(GetProcessHeap());
    }
    g_block = nullptr;
    if (s->tlsIndex != TLS_OUT_OF_INDEXES)
        TlsFree(s->tlsIndex);
    FreeNodes(s);
    HeapPut(s);
    ReleaseMutex(mutex);
    CloseHandle(mutex);
}

bool ErrorStoreAttached() { return g_store != nullptr; }

uint32_t ErrorStoreThreadCount()
{
    Store* s = g_store;
    if (s == nullptr || !Acquire(s->mutex))
        return 0;
    uint32_t n = 0;
    for (Node* p = s->head.next; p != &s->head; p = p->next)
        ++n;
    ReleaseMutex(s->mutex);
    return n;
}

ThreadLastErrorInfo* GetThreadLastErrorRecord()
{
    const DWORD lastError = GetLastError();
    const int savedErrno = errno;
    ThreadLastErrorInfo* result = nullptr;
    Store* s = g_store;
    if (s) {
        if (Node* own = static_cast<Node*>(TlsGetValue(s->tlsIndex))) {
            result = &own->info;
        } else if (Acquire(s->mutex)) {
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
                HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, n->threadId);
                if (t) {
                    CloseHandle(t);
                } else if (GetLastError() == ERROR_INVALID_PARAMETER) {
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
                if (TlsSetValue(s->tlsIndex, found)) {
                    result = &found->info;
                } else {
                    Unlink(found);
                    HeapPut(found);
                }
            } catch (const AllocFailed&) {
                result = nullptr;
            }
            ReleaseMutex(s->mutex);
        }
    }
    errno = savedErrno;
    SetLastError(lastError);
    return result;
}

uint32_t SetLibraryError(uint32_t code)
{
    ThreadLastErrorInfo* r = GetThreadLastErrorRecord();
    if (r == nullptr)
        return ERROR_STORE_NO_RECORD;
    ClearRecord(r);
    r->code = code;
    r->kind = ERROR_KIND_LIBRARY;
    return ERROR_KIND_LIBRARY;
}

uint32_t SetSystemError(const wchar_t* source)
{
    const DWORD lastError = GetLastError();
    const int err = errno;
    ThreadLastErrorInfo* r = GetThreadLastErrorRecord();
    if (r == nullptr)
        return ERROR_STORE_NO_RECORD;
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
