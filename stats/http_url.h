// The parts of an absolute URL that the HTTPS client connects to, and its rule for following
// redirects. Platform-neutral: the WinINet layer (http_client_win.cpp) only carries them out.
#pragma once

#include <cstdint>
#include <string>

namespace HttpLib {

// Redirects followed before a send gives up.
constexpr int kMaxRedirects = 8;
// Bounds of the URL parts and of the Location header, terminator included.
constexpr uint32_t kHostChars = 260;
constexpr uint32_t kObjectChars = 1024;
constexpr uint32_t kLocationChars = 1024;

struct CrackedUrl {
  std::wstring host;    // as written (an IPv6 literal keeps its brackets), user information left out
  std::wstring object;  // path and query together, as written (the fragment left out); may be empty
  uint16_t port = 0;    // never 0: the written port, else 443 for https and 80 for http
};

// Splits "scheme://[userinfo@]host[:port][/path][?query][#fragment]", decoding and escaping
// nothing. The scheme is https or http (any case; every request goes over TLS, to this port). False
// for anything else: no "://", a "\" anywhere in the authority, a host that is empty, holds white
// space, control characters or a stray ":" or bracket, a port that is not 1 to 65535 in decimal, a
// path, query or fragment that holds a blank, a control character or DEL, a host of kHostChars
// characters or more, or an object of kObjectChars or more.
bool CrackRequestUrl(const std::wstring& url, CrackedUrl* out);

enum class RedirectStep {
  kFinal,   // this response is the result
  kFollow,  // send again, to the location
  kFail,    // the send fails
};

// 301, 302 and 303: the statuses whose Location is followed.
bool IsFollowedRedirect(unsigned long status);

// What a response with this status asks for. Only 301, 302 and 303 are followed; location is the
// Location header's text, or null when it could not be read (absent, or too long for its buffer).
// An empty location, or one more redirect when none is left, fails the send.
RedirectStep NextRedirectStep(unsigned long status, const wchar_t* location, int redirectsLeft);

}  // namespace HttpLib
