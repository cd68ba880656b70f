#include "stats/http_client_win.h"

#include <cwchar>

#include "util/dll_search.h"
#include "util/handles_win.h"

namespace HttpLib {

namespace {

// TLS whatever the scheme, keep-alive, no automatic redirects, no cookies sent or stored.
constexpr DWORD kRequestFlags = INTERNET_FLAG_SECURE | INTERNET_FLAG_KEEP_CONNECTION |
                                INTERNET_FLAG_NO_AUTO_REDIRECT | INTERNET_FLAG_NO_COOKIES;
// Pins the numeric value: 0x00800000 + 0x00400000 + 0x00200000 + 0x00080000. Automatic redirects
// must stay off, or SendOnce would not see the redirect answers it handles itself.
static_assert(kRequestFlags == 0x00E80000, "request flags");
constexpr DWORD_PTR kContext = 1;

// INTERNET_OPTION_PROXY's record with wide texts (12 bytes on 32-bit Windows).
struct ProxyInfo {
  DWORD accessType;
  const wchar_t* proxy;
  const wchar_t* proxyBypass;
};

}  // namespace

void CInternetHandleDelete::operator()(void* handle) const {
  CloseNow<InternetHandleTraits>(static_cast<HINTERNET>(handle));
}

InternetHandle MakeInternetHandle(HINTERNET handle) {
  // A null handle gives an empty pointer without a deleter, so callers can test the result
  // directly and nothing is closed for it.
  if (!handle) return InternetHandle();
  return InternetHandle(handle, CInternetHandleDelete());
}

std::shared_ptr<CHttpResponse> CHttpRequest::Send() {
  if (url.empty()) return nullptr;
  if (method.empty()) method = L"GET";
  return SendOnce(BuildRequestHeaders(headers), kMaxRedirects);
}

std::shared_ptr<CHttpResponse> CHttpRequest::SendOnce(const std::wstring& headerBlock, int redirectsLeft) {
  if (url.empty()) return nullptr;
  CrackedUrl target;
  if (!CrackRequestUrl(url, &target)) return nullptr;

  // WinINet's TLS path loads some system DLLs by bare name: they are loaded by full path first.
  PreloadSecureConnectionLibraries();
  // Declared in opening order, so that leaving early closes request, connection, internet.
  InternetHandle internet =
      MakeInternetHandle(InternetOpenW(userAgent.c_str(), INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0));
  if (!internet) return nullptr;

  if (!proxy.empty()) {
    ProxyInfo info = {INTERNET_OPEN_TYPE_PROXY, proxy.c_str(), nullptr};
    if (!InternetSetOptionW(internet.get(), INTERNET_OPTION_PROXY, &info, sizeof(info))) return nullptr;
  }

  InternetHandle connect =
      MakeInternetHandle(InternetConnectW(static_cast<HINTERNET>(internet.get()), target.host.c_str(),
                                          target.port, nullptr, nullptr, INTERNET_SERVICE_HTTP, 0, kContext));
  if (!connect) return nullptr;

  InternetHandle request = MakeInternetHandle(HttpOpenRequestW(static_cast<HINTERNET>(connect.get()),
                                                               method.c_str(), target.object.c_str(), nullptr,
                                                               nullptr, nullptr, kRequestFlags, kContext));
  if (!request) return nullptr;

  BOOL sent = HttpSendRequestW(
      static_cast<HINTERNET>(request.get()), headerBlock.empty() ? nullptr : headerBlock.c_str(),
      static_cast<DWORD>(headerBlock.size()), body.empty() ? nullptr : const_cast<char*>(body.data()),
      static_cast<DWORD>(body.size()));
  if (!sent) return nullptr;

  if (followRedirects) {
    wchar_t statusText[32] = {};
    DWORD statusBytes = sizeof(statusText) - sizeof(wchar_t);
    if (!HttpQueryInfoW(static_cast<HINTERNET>(request.get()), HTTP_QUERY_STATUS_CODE, statusText,
                        &statusBytes, nullptr))
      return nullptr;
    const unsigned long status = wcstoul(statusText, nullptr, 10);
    wchar_t location[kLocationChars] = {};
    bool locationRead = false;
    if (IsFollowedRedirect(status)) {
      DWORD locationBytes = sizeof(location);
      locationRead = HttpQueryInfoW(static_cast<HINTERNET>(request.get()), HTTP_QUERY_LOCATION, location,
                                    &locationBytes, nullptr) != FALSE;
    }
    const RedirectStep step = NextRedirectStep(status, locationRead ? location : nullptr, redirectsLeft);
    if (step == RedirectStep::kFail) return nullptr;
    if (step == RedirectStep::kFollow) {
      url = location;
      request.reset();
      connect.reset();
      internet.reset();
      return SendOnce(headerBlock, redirectsLeft - 1);
    }
  }

  internetHandle = internet;
  connectHandle = connect;
  requestHandle = request;
  return CHttpResponse::Create(internetHandle, connectHandle, requestHandle);
}

std::shared_ptr<CHttpResponse> CHttpResponse::Create(const InternetHandle& internet,
                                                     const InternetHandle& connect,
                                                     const InternetHandle& request) {
  std::shared_ptr<CHttpResponse> response(new CHttpResponse());
  response->internetHandle = internet;
  response->connectHandle = connect;
  response->requestHandle = request;
  // The handles must be in place first, because QueryInfo returns an empty text while the request
  // handle is unset.
  ParseRawHeaders(response->QueryInfo(HTTP_QUERY_RAW_HEADERS_CRLF), response->headers);
  return response;
}

CHttpResponse::~CHttpResponse() {
  headers.clear();
  requestHandle.reset();
  connectHandle.reset();
  internetHandle.reset();
}

bool CHttpResponse::IsValid() const { return requestHandle && requestHandle.get() != nullptr; }

std::wstring CHttpResponse::QueryInfo(DWORD infoLevel) const {
  if (!IsValid()) return std::wstring();
  HINTERNET handle = static_cast<HINTERNET>(requestHandle.get());
  DWORD bytes = 0;
  // Asks for the size first. Without a buffer the call is expected to fail with
  // ERROR_INSUFFICIENT_BUFFER and leave the number of bytes needed.
  if (HttpQueryInfoW(handle, infoLevel, nullptr, &bytes, nullptr)) return std::wstring();
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER) return std::wstring();
  // Bytes are turned into characters with one to spare: 40 bytes give 21 characters, and the last
  // is forced to zero before the text is read.
  std::vector<wchar_t> buffer(bytes / 2 + 1, L'\0');
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  if (!HttpQueryInfoW(handle, infoLevel, buffer.data(), &size, nullptr)) return std::wstring();
  buffer.back() = L'\0';
  return std::wstring(buffer.data());
}

bool SendAndKeepResponse(const std::shared_ptr<CHttpRequest>& request,
                         std::shared_ptr<CHttpResponse>& response) {
  if (!request) return false;
  std::shared_ptr<CHttpResponse> result = request->Send();
  if (!result) return false;
  // The caller's response is replaced only when there is a new one; after a failure it keeps its
  // former value.
  response = result;
  return response->IsValid();
}

}  // namespace HttpLib
