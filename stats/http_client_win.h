// A small HTTPS client over WinINet: a request sent with one call, a response that keeps the
// connection's handles and the parsed response headers. Every connection uses TLS with the
// system's certificate checks; redirects 301, 302 and 303 are followed here, not by WinINet.
#pragma once

#include <windows.h>
#include <wininet.h>

#include <memory>
#include <string>
#include <vector>

#include "stats/http_headers.h"
#include "stats/http_url.h"

namespace HttpLib {

// Closes one WinINet handle when its last owner lets go.
struct CInternetHandleDelete {
  void operator()(void* handle) const;
};
// Shared owner of one HINTERNET; may be empty.
using InternetHandle = std::shared_ptr<void>;
InternetHandle MakeInternetHandle(HINTERNET handle);

class CHttpResponse;

class CHttpRequest {
 public:
  void SetUrl(const std::wstring& value) { url = value; }
  void SetMethod(const std::wstring& value) { method = value; }
  void SetProxy(const std::wstring& value) { proxy = value; }
  void SetUserAgent(const std::wstring& value) { userAgent = value; }
  void AddHeader(const std::wstring& name, const std::wstring& value) { headers[name].push_back(value); }
  void SetBody(const std::vector<char>& bytes) { body = bytes; }
  void SetFollowRedirects(bool follow) { followRedirects = follow ? 1 : 0; }
  const std::wstring& Url() const { return url; }
  const std::wstring& Method() const { return method; }

  // Performs the request; an empty reference on any failure (what was opened is closed again).
  std::shared_ptr<CHttpResponse> Send();

 private:
  std::shared_ptr<CHttpResponse> SendOnce(const std::wstring& headerBlock, int redirectsLeft);

  InternetHandle internetHandle, connectHandle, requestHandle;
  std::wstring userAgent;
  std::wstring proxy;
  std::wstring url;
  std::wstring method;
  HeaderMap headers;
  std::vector<char> body;
  int followRedirects = 1;
};

class CHttpResponse {
 public:
  static std::shared_ptr<CHttpResponse> Create(const InternetHandle& internet, const InternetHandle& connect,
                                               const InternetHandle& request);
  ~CHttpResponse();

  bool IsValid() const;
  // The text of one HttpQueryInfoW level; empty when unavailable.
  std::wstring QueryInfo(DWORD infoLevel) const;
  const HeaderMap& Headers() const { return headers; }

 private:
  CHttpResponse() = default;
  InternetHandle internetHandle, connectHandle, requestHandle;
  HeaderMap headers;
};

// Sends the request and keeps its response: false for a missing request or when no valid
// response came back.
bool SendAndKeepResponse(const std::shared_ptr<CHttpRequest>& request,
                         std::shared_ptr<CHttpResponse>& response);

}  // namespace HttpLib
