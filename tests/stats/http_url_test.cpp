// The HTTPS client's URL splitting and redirect rule. Under Wine the URLs that split are also split by
// WinINet's own InternetCrackUrlW, which must agree wherever both accept them.
#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#include <wininet.h>
#endif

#include "stats/http_url.h"

namespace {

// Drives the URL splitter and the redirect decision with tables of inputs and expected results.
// The table kCases serves two tests: one runs every row through CrackRequestUrl, the other runs
// the rows marked winInetAgrees through the system's InternetCrackUrlW, on Windows builds only. A
// marked row is thus one expectation that both splitters have to meet. The length limits and the
// redirect rule have tests of their own.
struct UrlCase {
  const wchar_t* url;
  bool cracks;
  // In refused rows the host, object and port are fillers that neither test reads.
  const wchar_t* host;
  const wchar_t* object;
  uint16_t port;
  bool winInetAgrees;  // InternetCrackUrlW (Wine 8) gives the same parts
};

const UrlCase kCases[] = {
    // The fragment is the client's own: it is never part of the object sent.
    {L"https://example.com/a/b?c=d#frag", true, L"example.com", L"/a/b?c=d", 443, true},
    {L"https://example.com", true, L"example.com", L"", 443, true},
    {L"https://example.com?x", true, L"example.com", L"?x", 443, true},
    {L"https://example.com#x", true, L"example.com", L"", 443, true},
    {L"https://h/a#", true, L"h", L"/a", 443, true},
    {L"https://h/a#b#c?d/e", true, L"h", L"/a", 443, true},
    {L"https://h#@evil/p", true, L"h", L"", 443, true},
    {L"HTTPS://EXAMPLE.COM/P", true, L"EXAMPLE.COM", L"/P", 443, true},
    {L"http://example.com/x", true, L"example.com", L"/x", 80, true},
    {L"https://user:pw@example.com:8443/p", true, L"example.com", L"/p", 8443, true},
    {L"https://127.0.0.1:47443/status/200", true, L"127.0.0.1", L"/status/200", 47443, true},
    {L"https://example.com:65535/p", true, L"example.com", L"/p", 65535, true},
    {L"https://host:8443", true, L"host", L"", 8443, true},
    {L"https://host/p?q=http://x", true, L"host", L"/p?q=http://x", 443, true},
    {L"https://host?/p", true, L"host", L"?/p", 443, true},
    {L"https://example.com/a/../b", true, L"example.com", L"/a/../b", 443, true},
    {L"https://example.com/p\\q", true, L"example.com", L"/p\\q", 443, true},
    {L"https://[::1]:443/p", true, L"[::1]", L"/p", 443, true},
    // WinINet takes the port modulo 65536 (99999 becomes 34463), reads "[::1]" as host "[:" and port
    // 1, keeps the first of two "@" in the host, a second ":port" in the host, and a "\" in the host.
    {L"https://[::1]/p", true, L"[::1]", L"/p", 443, false},
    {L"https://a@b@c/p", true, L"c", L"/p", 443, false},
    {L"https://example.com:/p", true, L"example.com", L"/p", 443, false},
    {L"https://example.com:99999/p", false, L"", L"", 0, false},
    {L"https://example.com:65536/p", false, L"", L"", 0, false},
    {L"https://example.com:0/p", false, L"", L"", 0, false},
    {L"https://example.com:abc/p", false, L"", L"", 0, false},
    {L"https://example.com:12ab/p", false, L"", L"", 0, false},
    {L"https://host:443:444/p", false, L"", L"", 0, false},
    {L"https://example.com\\p\\q", false, L"", L"", 0, false},
    {L"https://exa mple.com/p", false, L"", L"", 0, false},
    // A "\" anywhere in the authority: parsers that read it as "/" would see the host "evil".
    {L"https://evil\\@good/x", false, L"", L"", 0, false},
    {L"https://user\\:pw@good/x", false, L"", L"", 0, false},
    {L"https://good\\", false, L"", L"", 0, false},
    // Blanks, controls and DEL after the host, which WinINet would send (CR LF starting a header).
    {L"https://h/\r\nX: y", false, L"", L"", 0, false},
    {L"https://h/a\nb", false, L"", L"", 0, false},
    {L"https://h/a b", false, L"", L"", 0, false},
    {L"https://h/a\tb", false, L"", L"", 0, false},
    {L"https://h/a\x01", false, L"", L"", 0, false},
    {L"https://h/a\x7f", false, L"", L"", 0, false},
    {L"https://h?q= ", false, L"", L"", 0, false},
    {L"https://h/a#f g", false, L"", L"", 0, false},
    {L"https://h/a#\r\n", false, L"", L"", 0, false},
    {L"https://[::g]/p", false, L"", L"", 0, false},
    {L"https://[::1/p", false, L"", L"", 0, false},
    {L"https://[]/p", false, L"", L"", 0, false},
    {L"https://[::1]x/p", false, L"", L"", 0, false},
    // No host at all, a scheme other than https or http, or no "://".
    {L"https://", false, L"", L"", 0, true},
    {L"https:///p", false, L"", L"", 0, true},
    {L"https://@/p", false, L"", L"", 0, true},
    {L"https:/example.com/p", false, L"", L"", 0, true},
    {L"https:example.com/p", false, L"", L"", 0, true},
    {L"https//example.com/p", false, L"", L"", 0, true},
    {L"//example.com/p", false, L"", L"", 0, true},
    {L"/p", false, L"", L"", 0, true},
    {L"example.com/p", false, L"", L"", 0, true},
    {L" https://example.com/p", false, L"", L"", 0, true},
    {L"file:///C:/x", false, L"", L"", 0, true},
    {L"mailto:x@y.z", false, L"", L"", 0, true},
    {L"ftp://example.com/x", false, L"", L"", 0, false},
    {L"abc://host/p", false, L"", L"", 0, false},
    {L"", false, L"", L"", 0, true},
};

TEST(HttpUrl, CracksHostPortAndObjectOfHttpsAndHttpUrls) {
  for (const UrlCase& c : kCases) {
    SCOPED_TRACE(std::string(c.url, c.url + std::wstring(c.url).size()));
    HttpLib::CrackedUrl out;
    const bool cracks = HttpLib::CrackRequestUrl(c.url, &out);
    EXPECT_EQ(cracks, c.cracks);  // every row is checked, not only those up to the first mismatch
    if (!cracks || !c.cracks) continue;
    EXPECT_EQ(out.host, c.host);
    EXPECT_EQ(out.object, c.object);
    EXPECT_EQ(out.port, c.port);
  }
}

TEST(HttpUrl, HostAndObjectAreBoundedByTheClientsBuffers) {
  HttpLib::CrackedUrl out;
  EXPECT_TRUE(HttpLib::CrackRequestUrl(L"https://" + std::wstring(259, L'h') + L"/p", &out));
  EXPECT_FALSE(HttpLib::CrackRequestUrl(L"https://" + std::wstring(260, L'h') + L"/p", &out));
  EXPECT_TRUE(HttpLib::CrackRequestUrl(L"https://h/" + std::wstring(1022, L'x'), &out));
  EXPECT_EQ(out.object.size(), 1023u);
  EXPECT_FALSE(HttpLib::CrackRequestUrl(L"https://h/" + std::wstring(1023, L'x'), &out));
  EXPECT_FALSE(HttpLib::CrackRequestUrl(L"https://h?" + std::wstring(1023, L'x'), &out));
  // The fragment is not sent, so it does not count.
  EXPECT_TRUE(HttpLib::CrackRequestUrl(
      L"https://h/" + std::wstring(1022, L'x') + L"#" + std::wstring(50, L'f'), &out));
  EXPECT_EQ(out.object.size(), 1023u);
}

TEST(HttpUrl, OnlyTheThreeRedirectCodesWithALocationAreFollowed) {
  using HttpLib::RedirectStep;
  const struct {
    unsigned long status;
    const wchar_t* location;
    int left;
    RedirectStep step;
  } cases[] = {
      {200, L"https://h/", 8, RedirectStep::kFinal},
      {301, L"https://h/", 8, RedirectStep::kFollow},
      {302, L"https://h/", 1, RedirectStep::kFollow},
      {303, L"https://h/", 8, RedirectStep::kFollow},
      {304, L"https://h/", 8, RedirectStep::kFinal},
      {307, L"https://h/", 8, RedirectStep::kFinal},
      {308, L"https://h/", 8, RedirectStep::kFinal},
      {302, nullptr, 8, RedirectStep::kFail},
      {302, L"", 8, RedirectStep::kFail},
      {302, L"https://h/", 0, RedirectStep::kFail},
      {404, nullptr, 0, RedirectStep::kFinal},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(HttpLib::NextRedirectStep(c.status, c.location, c.left), c.step) << c.status << " " << c.left;
  }
}

#ifdef _WIN32
TEST(HttpUrl, AgreesWithInternetCrackUrlWhereWinInetIsSound) {
  for (const UrlCase& c : kCases) {
    if (!c.winInetAgrees) continue;
    SCOPED_TRACE(std::string(c.url, c.url + std::wstring(c.url).size()));
    wchar_t host[HttpLib::kHostChars] = {};
    wchar_t object[HttpLib::kObjectChars] = {};
    URL_COMPONENTSW parts = {};
    parts.dwStructSize = sizeof(parts);
    parts.lpszHostName = host;
    parts.dwHostNameLength = HttpLib::kHostChars;
    parts.lpszUrlPath = object;
    parts.dwUrlPathLength = HttpLib::kObjectChars;
    const std::wstring url = c.url;
    const bool winInet = InternetCrackUrlW(url.c_str(), static_cast<DWORD>(url.size()), 0, &parts) &&
                         parts.dwHostNameLength > 0;
    ASSERT_EQ(winInet, c.cracks);
    if (!c.cracks) continue;
    EXPECT_EQ(std::wstring(host, parts.dwHostNameLength), c.host);
    // WinINet keeps the fragment in the path; the client cuts it off.
    const std::wstring path(object, parts.dwUrlPathLength);
    EXPECT_EQ(path.substr(0, path.find(L'#')), c.object);
    EXPECT_EQ(parts.nPort, c.port);
  }
}
#endif

}  // namespace
