#include "stats/http_client_win.h"
#include "stats/stat_transport.h"

bool SendStatUrlWinInet(const std::wstring& url) {
  auto request = std::make_shared<HttpLib::CHttpRequest>();
  request->SetUrl(url);
  request->SetMethod(L"GET");
  request->SetProxy(L"");
  request->SetUserAgent(L"");
  std::shared_ptr<HttpLib::CHttpResponse> response;
  return HttpLib::SendAndKeepResponse(request, response);
}
