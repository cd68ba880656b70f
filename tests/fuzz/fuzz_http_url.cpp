// The HTTPS client's URL splitting and redirect rule over a fuzzed chain: a first URL, then for
// each response a status and a Location. Every URL that splits must give parts that lie inside it
// where the URL's own syntax puts them, split again to the same parts when written out anew, and name
// https or http (both sent over TLS): no redirect leads to another protocol. What is sent holds no
// fragment, no blank, control character or DEL, and comes from an authority without "\". Only 301,
// 302 and 303 are followed, each to its Location as written, and a chain ends within the redirect
// limit.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "stats/http_url.h"
#include "tests/fuzz/fuzz_text.h"

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

std::wstring Lower(std::wstring s) {
  for (wchar_t& c : s) {
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
  }
  return s;
}

void CheckCracked(const std::wstring& url, const HttpLib::CrackedUrl& t) {
  if (t.host.empty() || t.host.size() >= HttpLib::kHostChars || t.object.size() >= HttpLib::kObjectChars)
    abort();
  if (t.port == 0) abort();
  const size_t sep = url.find(L"://");
  if (sep == std::wstring::npos) abort();
  const std::wstring scheme = Lower(url.substr(0, sep));
  if (scheme != L"https" && scheme != L"http") abort();

  // url = scheme "://" [userinfo "@"] host [":" [port]] object ["#" fragment], the object starting
  // at "/" or "?". Neither the authority nor the object holds "#", so the first one starts the
  // fragment.
  const size_t hash = url.find(L'#', sep + 3);
  const std::wstring sent = url.substr(0, hash);
  if (sent.size() < t.object.size() ||
      sent.compare(sent.size() - t.object.size(), t.object.size(), t.object) != 0)
    abort();
  if (!t.object.empty() && t.object[0] != L'/' && t.object[0] != L'?') abort();
  for (size_t i = sent.size() - t.object.size(); i < url.size(); ++i) {
    if (static_cast<uint32_t>(url[i]) <= 0x20 || url[i] == 0x7F) abort();
  }
  const std::wstring authority = sent.substr(sep + 3, sent.size() - t.object.size() - sep - 3);
  if (authority.find_first_of(L"/?#\\") != std::wstring::npos) abort();
  const size_t at = authority.rfind(L'@');
  const std::wstring hostAndPort = at == std::wstring::npos ? authority : authority.substr(at + 1);
  if (hostAndPort.compare(0, t.host.size(), t.host) != 0) abort();
  const std::wstring portText = hostAndPort.substr(t.host.size());
  if (portText.empty() || portText == L":") {
    if (t.port != (scheme == L"https" ? 443 : 80)) abort();
  } else {
    if (portText[0] != L':') abort();
    unsigned long port = 0;
    for (size_t i = 1; i < portText.size(); ++i) {
      if (!IsDigit(portText[i])) abort();
      port = port * 10 + static_cast<unsigned long>(portText[i] - L'0');
      if (port > 65535) abort();
    }
    if (port != t.port) abort();
  }
  for (wchar_t c : t.host) {
    if (static_cast<uint32_t>(c) <= 0x20 || c == 0x7F || c == L'\\' || c == L'@') abort();
  }
  if (t.host[0] != L'[' && t.host.find(L':') != std::wstring::npos) abort();

  // Written out anew, with or without user information and a fragment, the URL splits to the same
  // parts.
  for (const wchar_t* user : {L"", L"user:pw@"}) {
    HttpLib::CrackedUrl again;
    const std::wstring rebuilt = L"https://" + std::wstring(user) + t.host + L":" + std::to_wstring(t.port) +
                                 t.object + (*user ? L"#f" : L"");
    if (!HttpLib::CrackRequestUrl(rebuilt, &again)) abort();
    if (again.host != t.host || again.object != t.object || again.port != t.port) abort();
  }
}

const unsigned long kStatuses[] = {200, 301, 302, 303, 304, 307, 308, 404};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::wstring> pieces = WidePieces(data, size, 2 + 2 * HttpLib::kMaxRedirects);
  std::wstring url = pieces[0];
  int redirectsLeft = HttpLib::kMaxRedirects;
  int requests = 0;
  for (size_t next = 1;; ++next) {
    HttpLib::CrackedUrl target;
    if (!HttpLib::CrackRequestUrl(url, &target)) break;
    CheckCracked(url, target);
    if (++requests > HttpLib::kMaxRedirects + 1) abort();

    // Each response: its first character picks the status (and whether its Location could be
    // read), the rest is the Location's text. No further piece: a final 200.
    if (next >= pieces.size() || pieces[next].empty()) break;
    const std::wstring& response = pieces[next];
    const unsigned selector = static_cast<unsigned>(response[0]);
    const unsigned long status = kStatuses[selector % 8];
    const std::wstring location(response.c_str() + 1);  // the header's text up to a NUL, as read
    const bool readable = (selector & 8) == 0 && location.size() < HttpLib::kLocationChars;
    const HttpLib::RedirectStep step =
        HttpLib::NextRedirectStep(status, readable ? location.c_str() : nullptr, redirectsLeft);
    const bool redirect = status == 301 || status == 302 || status == 303;
    if (step == HttpLib::RedirectStep::kFinal) {
      if (redirect) abort();
      break;
    }
    if (!redirect) abort();
    if (step == HttpLib::RedirectStep::kFail) {
      if (readable && !location.empty() && redirectsLeft > 0) abort();
      break;
    }
    if (!readable || location.empty() || redirectsLeft <= 0) abort();
    url = location;
    --redirectsLeft;
  }
  return 0;
}
