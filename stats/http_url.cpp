#include "stats/http_url.h"

namespace HttpLib {

namespace {

bool IsDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }
bool IsHexDigit(wchar_t c) { return IsDigit(c) || (c >= L'a' && c <= L'f') || (c >= L'A' && c <= L'F'); }

// Compares url[begin, end) with an ASCII lower-case word, ignoring the case of ASCII letters.
bool EqualsIgnoringCase(const std::wstring& url, size_t begin, size_t end, const wchar_t* word) {
  for (size_t i = begin; i < end; ++i, ++word) {
    if (!*word) return false;
    wchar_t c = url[i];
    if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    if (c != *word) return false;
  }
  return *word == L'\0';
}

// White space, the C0 controls and DEL: in a request line they would end the line or a word (CR and
// LF would start a header of the server's choosing), so no part of a URL that is sent may hold them.
bool IsBlankOrControl(wchar_t c) { return static_cast<uint32_t>(c) <= 0x20 || c == 0x7F; }

// A character that a host name cannot hold: white space and controls (a request to such a name
// cannot be what was meant), "\" (which some parsers read as "/"), and the delimiters of the URL.
bool IsForbiddenInHost(wchar_t c) {
  return IsBlankOrControl(c) || c == L'\\' || c == L'/' || c == L'?' || c == L'#' || c == L'@' || c == L':' ||
         c == L'[' || c == L']';
}

bool ParsePort(const std::wstring& url, size_t begin, size_t end, uint16_t* port) {
  uint32_t value = 0;
  for (size_t i = begin; i < end; ++i) {
    if (!IsDigit(url[i])) return false;
    value = value * 10 + static_cast<uint32_t>(url[i] - L'0');
    if (value > 65535) return false;
  }
  if (value == 0) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

}  // namespace

bool CrackRequestUrl(const std::wstring& url, CrackedUrl* out) {
  const size_t colon = url.find(L':');
  if (colon == std::wstring::npos || url.compare(colon, 3, L"://") != 0) return false;
  uint16_t defaultPort;
  if (EqualsIgnoringCase(url, 0, colon, L"https")) {
    defaultPort = 443;
  } else if (EqualsIgnoringCase(url, 0, colon, L"http")) {
    defaultPort = 80;
  } else {
    return false;
  }

  // The authority runs to the first "/", "?" or "#"; user information ends at its last "@". A "\"
  // anywhere in it is refused: parsers that read it as "/" end the authority there, so that
  // "https://evil\@good/" would name the host evil to them and good here.
  const size_t authority = colon + 3;
  size_t objectStart = url.find_first_of(L"/?#", authority);
  if (objectStart == std::wstring::npos) objectStart = url.size();
  if (url.find(L'\\', authority) < objectStart) return false;
  size_t hostStart = authority;
  const size_t at = url.rfind(L'@', objectStart == 0 ? 0 : objectStart - 1);
  if (at != std::wstring::npos && at >= authority) hostStart = at + 1;

  size_t hostEnd;
  if (hostStart < objectStart && url[hostStart] == L'[') {
    // An IPv6 literal, brackets included: hexadecimal digits, ":" and "." (a trailing IPv4 form).
    const size_t close = url.find(L']', hostStart);
    if (close == std::wstring::npos || close >= objectStart || close == hostStart + 1) return false;
    for (size_t i = hostStart + 1; i < close; ++i) {
      if (!IsHexDigit(url[i]) && url[i] != L':' && url[i] != L'.') return false;
    }
    hostEnd = close + 1;
  } else {
    hostEnd = hostStart;
    while (hostEnd < objectStart && url[hostEnd] != L':') {
      if (IsForbiddenInHost(url[hostEnd])) return false;
      ++hostEnd;
    }
  }
  if (hostEnd == hostStart || hostEnd - hostStart >= kHostChars) return false;

  uint16_t port = defaultPort;
  if (hostEnd < objectStart) {
    // Only ":port" may follow the host; an empty port is the scheme's own.
    if (url[hostEnd] != L':') return false;
    if (hostEnd + 1 < objectStart && !ParsePort(url, hostEnd + 1, objectStart, &port)) return false;
  }
  // The fragment is the client's own and is never sent; it is held to the same characters.
  for (size_t i = objectStart; i < url.size(); ++i) {
    if (IsBlankOrControl(url[i])) return false;
  }
  size_t objectEnd = url.find(L'#', objectStart);
  if (objectEnd == std::wstring::npos) objectEnd = url.size();
  if (objectEnd - objectStart >= kObjectChars) return false;

  out->host.assign(url, hostStart, hostEnd - hostStart);
  out->object.assign(url, objectStart, objectEnd - objectStart);
  out->port = port;
  return true;
}

bool IsFollowedRedirect(unsigned long status) { return status == 301 || status == 302 || status == 303; }

RedirectStep NextRedirectStep(unsigned long status, const wchar_t* location, int redirectsLeft) {
  if (!IsFollowedRedirect(status)) return RedirectStep::kFinal;
  if (!location || location[0] == L'\0') return RedirectStep::kFail;
  if (redirectsLeft <= 0) return RedirectStep::kFail;
  return RedirectStep::kFollow;
}

}  // namespace HttpLib
