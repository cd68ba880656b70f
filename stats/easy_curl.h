// A second transport for the statistics: a library with libcurl's easy interface, driven through
// a process-wide table of entry points. The setup binds no library to it; unbound, every transfer
// fails with the library's "failed init" code. Declarations of the interface are our own.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

// The library's option numbers and result codes this transport uses.
namespace curlcodes {
constexpr int kOk = 0;
constexpr int kFailedInit = 2;
constexpr int kPartialFile = 18;
constexpr int kAbortedByCallback = 42;
constexpr int kOptNoProgress = 43;
constexpr int kOptNoBody = 44;
constexpr int kOptFollowLocation = 52;
constexpr int kOptTimeoutMs = 155;
constexpr int kOptConnectTimeoutMs = 156;
constexpr int kOptWriteData = 10001;
constexpr int kOptUrl = 10002;
constexpr int kOptHttpHeader = 10023;
constexpr int kOptHttpPost = 10024;
constexpr int kOptHeaderData = 10029;
constexpr int kOptProgressData = 10057;
constexpr int kOptWriteFunction = 20011;
constexpr int kOptProgressFunction = 20056;
constexpr int kOptHeaderFunction = 20079;
}  // namespace curlcodes

class CriticalSection;  // util/handles_win.h
struct CurlSlist;       // the library's header list
struct CurlHttpPost;    // the library's form-post list

// The entry points of a bound library; any may be absent.
struct CurlEntryPoints {
  void* (*easyInit)() = nullptr;
  void (*easyCleanup)(void* handle) = nullptr;
  int (*easyPerform)(void* handle) = nullptr;
  int (*easySetoptV)(void* handle, int option, va_list value) = nullptr;
  void (*formFree)(CurlHttpPost* form) = nullptr;
  void (*globalCleanup)() = nullptr;
  CurlSlist* (*slistAppend)(CurlSlist* list, const char* line) = nullptr;
  void (*slistFreeAll)(CurlSlist* list) = nullptr;
};

class CurlApi {
 public:
  CurlApi();
  ~CurlApi();
  CurlApi(const CurlApi&) = delete;
  CurlApi& operator=(const CurlApi&) = delete;

  // Binds the table to entry points whose global initialisation the caller has already run
  // (state 1 from then on). Nothing in the setup calls it; module may be null.
  void Bind(const CurlEntryPoints& entries, void* module);
  // Forgets the binding without calling the library (tests).
  void UnbindForTesting();

  bool Bound() const { return state == 1; }
  const CurlEntryPoints& Entries() const { return entries; }

 private:
  std::unique_ptr<CriticalSection> lock;
  uint32_t state = 0;
  void* module = nullptr;
  CurlEntryPoints entries;
};

CurlApi& GetCurlApi();
int CurlEasySetopt(void* handle, int option, ...);
void CurlEasyCleanup(void* handle);
std::string ToUtf8(const std::wstring& text);
long CurlCodeToHResult(int code);

// A growable byte array: grows to the larger of the size needed and one and a half times its
// capacity, the new room zero-filled.
class GrowableBytes {
 public:
  bool Append(const void* data, size_t count);
  const std::vector<unsigned char>& Bytes() const { return bytes; }

 private:
  std::vector<unsigned char> bytes;
};

class CEasyCurl : public std::enable_shared_from_this<CEasyCurl> {
 public:
  using ProgressObserver = void (*)(CEasyCurl* curl, void* userData);
  // What the write and header callbacks answer when they cannot store data: the library then
  // ends the transfer with a write error.
  static constexpr size_t kWriteFailed = 0;

  CEasyCurl();
  ~CEasyCurl();
  CEasyCurl(const CEasyCurl&) = delete;
  CEasyCurl& operator=(const CEasyCurl&) = delete;

  bool AddHeader(const std::wstring& line);
  int SetUrl(const std::wstring& url);
  // 0 on success, the library code otherwise, -1 when the output file cannot be created.
  int Perform(const std::wstring& outputFile, bool closeFileAfter);

  static size_t OnWriteData(const char* data, size_t size, size_t count, void* self);
  static size_t OnHeaderData(const char* data, size_t size, size_t count, void* self);
  static int OnProgress(void* self, double downloadTotal, double downloadNow, double uploadTotal,
                        double uploadNow);

  bool HasHandle() const { return static_cast<bool>(easyHandle); }
  const std::vector<unsigned char>& HeaderBytes() const { return headerBuffer.Bytes(); }
  const std::vector<unsigned char>& BodyBytes() const { return bodyBuffer.Bytes(); }
  uint64_t Total() const { return total; }
  uint64_t Current() const { return current; }
  // Tests: the flags no operation of the setup sets.
  void SetStopOnFirstData(bool on) { flags = on ? (flags | kStopOnFirstData) : (flags & ~kStopOnFirstData); }
  void SetUploadProgress(bool on) { uploadProgress = on; }
  void SetCancel(bool on) { cancel = on; }
  void SetProgressObserver(ProgressObserver observer, void* userData) {
    progressObserver = observer;
    progressUserData = userData;
  }

 private:
  static constexpr uint32_t kPerformed = 1;
  static constexpr uint32_t kStopOnFirstData = 2;

  std::shared_ptr<void> easyHandle;
  CurlHttpPost* formPost = nullptr;
  std::wstring outputFileName;
  ProgressObserver progressObserver = nullptr;
  void* progressUserData = nullptr;
  GrowableBytes headerBuffer;
  GrowableBytes bodyBuffer;
  void* outputFile = nullptr;  // HANDLE
  uint64_t total = 0;
  uint64_t current = 0;
  CurlSlist* headerList = nullptr;
  uint32_t flags = 0;
  uint32_t headOnly = 0;
  uint32_t uploadProgress = 0;
  uint32_t cancel = 0;
};

namespace EasyCurl {

class CHttpResponse {
 public:
  explicit CHttpResponse(std::shared_ptr<CEasyCurl> curl) : curl(std::move(curl)) {}
  const std::shared_ptr<CEasyCurl>& Curl() const { return curl; }

 private:
  std::shared_ptr<CEasyCurl> curl;
};

class CHttpRequest {
 public:
  explicit CHttpRequest(CEasyCurl* owned) : curl(owned) {}
  const std::shared_ptr<CEasyCurl>& Curl() const { return curl; }
  // S_OK with a response, or E_FAIL.
  long Perform(std::shared_ptr<CHttpResponse>& response, const std::wstring& outputFile, bool closeFileAfter);

 private:
  std::shared_ptr<CEasyCurl> curl;
};

}  // namespace EasyCurl

bool PerformEasyCurlRequest(const std::shared_ptr<EasyCurl::CHttpRequest>& request,
                            std::shared_ptr<EasyCurl::CHttpResponse>& response);
