/*
 * Runs one HTTP transfer per CEasyCurl object and reports the outcome as a library code, then an
 * HRESULT, then a bool. SendStatUrlEasyCurl wraps a fresh CEasyCurl in a request, adds a header
 * and the URL, and starts the transfer. The callbacks registered in Perform get that object as
 * their user pointer and put body, headers and progress counts into it. Library calls go through
 * the table that GetCurlApi builds on first use. Headers and URL must be set before Perform,
 * because an object transfers once.
 */
#include "stats/easy_curl.h"

#include <windows.h>

#include <new>

#include "stats/easy_curl_testing.h"
#include "stats/stat_transport.h"
#include "util/logger.h"
#include "util/utf8.h"
#include "util/handles_win.h"

namespace {

EasyCurlLogSink logSink = nullptr;

void LogPerformCode(int code) {
  if (logSink) {
    logSink(L"Curl_easy_perform return " + std::to_wstring(code));
    return;
  }
  if (CxLogger* log = GetLogger()) log->Log(L"EasyCurl", L"Curl_easy_perform return %d", code);
}

// Built once by the first caller; later first callers wait in 1 ms sleeps until it is there.
volatile LONG apiBuildState = 0;  // 0 not started, 1 being built, 2 built
CurlApi* volatile apiTable = nullptr;

void DestroyCurlApi() { delete apiTable; }

}  // namespace

void SetEasyCurlLogSinkForTesting(EasyCurlLogSink sink) { logSink = sink; }

// The thrown value is a bare HRESULT, not a std::exception, so a handler for std::exception would
// miss it; GetCurlApi catches with (...).
CurlApi::CurlApi() : lock(new CriticalSection()) {
  if (!lock->initialized()) throw HRESULT_FROM_WIN32(GetLastError());
}

CurlApi::~CurlApi() {
  ScopedCriticalSection held(*lock);
  // Global cleanup has to run while the module is still loaded, since the entry point may lie in
  // that module's code. State 1 stands for the caller's word that global initialisation was done,
  // so an unbound table skips the cleanup.
  if (state == 1 && entries.globalCleanup) entries.globalCleanup();
  CloseNow<ModuleTraits>(static_cast<HMODULE>(std::exchange(module, nullptr)));
  state = 0;
}

void CurlApi::Bind(const CurlEntryPoints& bound, void* boundModule) {
  ScopedCriticalSection held(*lock);
  entries = bound;
  module = boundModule;
  state = 1;
}

// With module and state cleared, the destructor will later neither run the global cleanup nor
// release the module; both stay with the test.
void CurlApi::UnbindForTesting() {
  ScopedCriticalSection held(*lock);
  entries = CurlEntryPoints();
  module = nullptr;
  state = 0;
}

CurlApi& GetCurlApi() {
  if (CurlApi* table = apiTable) return *table;
  // Only the thread that moves the state from 0 to 1 builds the table. The others go to the wait
  // below, where exchanging 2 for 2 changes nothing and serves as an atomic read.
  if (InterlockedCompareExchange(&apiBuildState, 1, 0) == 0) {
    try {
      apiTable = new CurlApi();
    } catch (...) {
      InterlockedExchange(&apiBuildState, 0);  // the next caller tries again
      throw;
    }
    atexit(DestroyCurlApi);
    // Set last: a thread that sees 2 and leaves the wait must find apiTable already filled.
    InterlockedExchange(&apiBuildState, 2);
  } else {
    while (InterlockedCompareExchange(&apiBuildState, 2, 2) != 2) Sleep(1);
  }
  return *apiTable;
}

// The value travels as a va_list without conversion, so callers must pass the exact type the
// option reads: a long for numbers (0L, not 0), a pointer for data, texts and lists.
int CurlEasySetopt(void* handle, int option, ...) {
  const CurlEntryPoints& entries = GetCurlApi().Entries();
  if (!entries.easySetoptV) return curlcodes::kFailedInit;
  va_list args;
  va_start(args, option);
  int code = entries.easySetoptV(handle, option, args);
  va_end(args);
  return code;
}

void CurlEasyCleanup(void* handle) {
  const CurlEntryPoints& entries = GetCurlApi().Entries();
  if (entries.easyCleanup) entries.easyCleanup(handle);
}

// An unpaired surrogate becomes U+FFFD, as the system's conversion without flags makes it.
std::string ToUtf8(const std::wstring& text) { return Utf16ToUtf8(text); }

long CurlCodeToHResult(int code) { return code == 0 ? S_OK : E_FAIL; }

bool GrowableBytes::Append(const void* data, size_t count) {
  if (count == 0) return true;
  // Compared by subtraction, because size plus count could wrap around for a huge count.
  if (count > bytes.max_size() - bytes.size()) return false;
  size_t needed = bytes.size() + count;
  try {
    if (needed > bytes.capacity()) {
      // With 100 bytes held at capacity 100, appending 10 needs 110 and reserves 150; appending 80
      // needs 180, which is more than 150, and reserves 180.
      size_t grown = bytes.capacity() == 0 ? needed : bytes.capacity() + bytes.capacity() / 2;
      bytes.reserve(grown > needed ? grown : needed);
    }
    const auto* first = static_cast<const unsigned char*>(data);
    bytes.insert(bytes.end(), first, first + count);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

CEasyCurl::CEasyCurl() {
  const CurlEntryPoints& entries = GetCurlApi().Entries();
  void* handle = entries.easyInit ? entries.easyInit() : nullptr;
  // The deleter ends the library's handle when this object dies or when Perform drops it after a
  // refused option. A null handle leaves easyHandle empty, and SetUrl then answers kFailedInit.
  if (handle) easyHandle = std::shared_ptr<void>(handle, CurlEasyCleanup);
  if (easyHandle) {
    CurlEasySetopt(easyHandle.get(), curlcodes::kOptConnectTimeoutMs, 30000L);
    CurlEasySetopt(easyHandle.get(), curlcodes::kOptTimeoutMs, 60000L);
  }
}

CEasyCurl::~CEasyCurl() {
  const CurlEntryPoints& entries = GetCurlApi().Entries();
  if (formPost && entries.formFree) entries.formFree(formPost);
  if (headerList && entries.slistFreeAll) entries.slistFreeAll(headerList);
  // Closes a file that Perform left open, either because closeFileAfter was false or because an
  // option was refused after the file was created.
  CloseNow<FileHandleTraits>(outputFile);
}

bool CEasyCurl::AddHeader(const std::wstring& line) {
  const CurlEntryPoints& entries = GetCurlApi().Entries();
  if (!entries.slistAppend) return false;
  // A failed append returns null and leaves the old list intact, so the result is checked before
  // it replaces headerList; otherwise the earlier headers would be lost.
  CurlSlist* list = entries.slistAppend(headerList, ToUtf8(line).c_str());
  if (!list) return false;
  headerList = list;
  return true;
}

int CEasyCurl::SetUrl(const std::wstring& url) {
  if (!easyHandle) return curlcodes::kFailedInit;
  std::string utf8 = ToUtf8(url);
  return CurlEasySetopt(easyHandle.get(), curlcodes::kOptUrl, utf8.c_str());
}

int CEasyCurl::Perform(const std::wstring& outputFileNameArg, bool closeFileAfter) {
  // After the first transfer has started, another call returns 0 at once: no file is created and
  // nothing is sent.
  if (flags & kPerformed) return 0;
  if (!outputFileNameArg.empty()) {
    HANDLE file = CreateFileW(outputFileNameArg.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                              nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return -1;
    // The old handle is given up only now that the new file is open, so a failed creation leaves
    // the object as it was.
    CloseNow<FileHandleTraits>(std::exchange(outputFile, file));
    outputFileName = outputFileNameArg;
  }

  void* handle = easyHandle.get();
  // Without an easy handle there is nothing to set options on; the perform entry decides.
  if (handle) {
    using WriteFn = size_t (*)(const char*, size_t, size_t, void*);
    using ProgressFn = int (*)(void*, double, double, double, double);
    int code = 0;
    // The chain stops at the first option that is refused, and code then holds that option's
    // result. The casts pin down the exact pointer types, since variadic arguments are not
    // converted.
    if ((code = CurlEasySetopt(handle, curlcodes::kOptWriteFunction,
                               static_cast<WriteFn>(&CEasyCurl::OnWriteData))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptWriteData, static_cast<void*>(this))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptHeaderFunction,
                               static_cast<WriteFn>(&CEasyCurl::OnHeaderData))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptHeaderData, static_cast<void*>(this))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptNoProgress, 0L)) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptProgressFunction,
                               static_cast<ProgressFn>(&CEasyCurl::OnProgress))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptProgressData, static_cast<void*>(this))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptHttpHeader, static_cast<void*>(headerList))) ||
        (code = CurlEasySetopt(handle, curlcodes::kOptFollowLocation, 1L))) {
      // kPerformed is still clear here, so a later call gets past the first check, finds no handle
      // and ends with kFailedInit.
      easyHandle.reset();
      return code;
    }
    if (formPost &&
        (code = CurlEasySetopt(handle, curlcodes::kOptHttpPost, static_cast<void*>(formPost))) != 0)
      return code;
    if (headOnly) CurlEasySetopt(handle, curlcodes::kOptNoBody, 1L);
  }

  flags |= kPerformed;
  const CurlEntryPoints& entries = GetCurlApi().Entries();
  int code = handle && entries.easyPerform ? entries.easyPerform(handle) : curlcodes::kFailedInit;
  if (code != 0) {
    LogPerformCode(code);
    // A body shorter than announced is logged but counts as success; the bytes received so far
    // stay stored.
    if (code == curlcodes::kPartialFile) code = 0;
  }
  if (closeFileAfter) CloseNow<FileHandleTraits>(std::exchange(outputFile, nullptr));
  return code;
}

size_t CEasyCurl::OnWriteData(const char* data, size_t size, size_t count, void* self) {
  auto* curl = static_cast<CEasyCurl*>(self);
  if (size == 0 || count == 0) return 0;
  // Tests for overflow without multiplying: with a 32-bit size_t and size 16, the largest count
  // let through is 268435455.
  if (count > static_cast<size_t>(-1) / size) return kWriteFailed;
  size_t n = size * count;
  if (curl->outputFile) {
    if (n > 0xFFFFFFFFu) return kWriteFailed;
    DWORD written = 0;
    if (!WriteFile(curl->outputFile, data, static_cast<DWORD>(n), &written, nullptr)) return kWriteFailed;
    // A short write returns fewer bytes than offered, which the library treats as a write error.
    return written;
  }
  return curl->bodyBuffer.Append(data, n) ? n : kWriteFailed;
}

size_t CEasyCurl::OnHeaderData(const char* data, size_t size, size_t count, void* self) {
  auto* curl = static_cast<CEasyCurl*>(self);
  if (size != 0 && count > static_cast<size_t>(-1) / size) return kWriteFailed;
  size_t n = size * count;
  return curl->headerBuffer.Append(data, n) ? n : kWriteFailed;
}

namespace {

uint64_t CountFromDouble(double value) {
  const double kTwo63 = 9223372036854775808.0;
  if (!(value > 0)) return 0;  // also NaN
  // The literal rounds to 2^64 as a double, so this catches the values that do not fit in 64 bits.
  if (value >= 18446744073709551615.0) return UINT64_MAX;
  // The part above 2^63 is converted alone and the top bit added back: 2^63 + 2048 becomes 2048,
  // then 2^63 + 2048.
  if (value >= kTwo63) return static_cast<uint64_t>(value - kTwo63) + (uint64_t(1) << 63);
  return static_cast<uint64_t>(value);
}

}  // namespace

int CEasyCurl::OnProgress(void* self, double downloadTotal, double downloadNow, double uploadTotal,
                          double uploadNow) {
  auto* curl = static_cast<CEasyCurl*>(self);
  // A nonzero answer makes the library abort with kAbortedByCallback. The counts keep their former
  // values and the observer is not called.
  if ((curl->flags & kStopOnFirstData) && downloadNow > 0) return -1;
  if (curl->uploadProgress) {
    curl->total = CountFromDouble(uploadTotal);
    curl->current = CountFromDouble(uploadNow);
  } else {
    curl->total = CountFromDouble(downloadTotal);
    curl->current = CountFromDouble(downloadNow);
  }
  if (curl->progressObserver) curl->progressObserver(curl, curl->progressUserData);
  return curl->cancel ? 90 : 0;
}

namespace EasyCurl {

long CHttpRequest::Perform(std::shared_ptr<CHttpResponse>& response, const std::wstring& outputFile,
                           bool closeFileAfter) {
  if (!curl) return E_FAIL;
  int code = curl->Perform(outputFile, closeFileAfter);
  // An abort asked for by OnProgress is a deliberate stop, so it still yields a response; other
  // nonzero codes, and -1 for the file, do not.
  if (code != 0 && code != curlcodes::kAbortedByCallback) return E_FAIL;
  try {
    response = std::make_shared<CHttpResponse>(curl);
  } catch (const std::bad_alloc&) {
    return E_FAIL;
  }
  return S_OK;
}

}  // namespace EasyCurl

bool PerformEasyCurlRequest(const std::shared_ptr<EasyCurl::CHttpRequest>& request,
                            std::shared_ptr<EasyCurl::CHttpResponse>& response) {
  if (!request) return false;
  return request->Perform(response, std::wstring(), true) >= 0;
}

// True means that the transfer ended, not that the server approved: the HTTP status is not looked
// at. With an empty table, SetUrl and Perform both give 2, the request turns that into E_FAIL, and
// the result is false.
bool SendStatUrlEasyCurl(const std::wstring& url) {
  auto request = std::make_shared<EasyCurl::CHttpRequest>(new CEasyCurl());
  request->Curl()->AddHeader(L"Content-Type: application/x-www-form-urlencoded");
  CurlCodeToHResult(request->Curl()->SetUrl(url));
  std::shared_ptr<EasyCurl::CHttpResponse> response;
  return PerformEasyCurlRequest(request, response);
}
