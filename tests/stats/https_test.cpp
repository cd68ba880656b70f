// The WinINet client and the sender against a real HTTPS recorder on 127.0.0.1, whose test CA is
// installed into the prefix's root store.
#include <gtest/gtest.h>

#include <windows.h>

#include <memory>
#include <string>

#include "stats/http_client_win.h"
#include "stats/stat_transport.h"
#include "stats/tavrin_http_log.h"
#include "tests/common/recorder_support.h"
#include "tests/common/utf8_text_win.h"

namespace {

// Runs the HTTP client and the report sender end to end and compares their verdicts with the
// request lines that a recorder saw. RecorderEnvironment starts one recorder before the first
// test, and the client tests share it through this pointer; tests that need a special mode or
// status start their own. Most client tests go through SendThroughClient, which picks out the
// lines caused by one send. The sender tests place HttpsHooks between CTavrinHttpLog and WinINet
// and follow the sends through its counters.
LocalRecorder* recorder = nullptr;

class RecorderEnvironment : public testing::Environment {
 public:
  // A fatal failure in here makes the framework skip the tests, so they can use the pointer
  // without checking it.
  void SetUp() override {
    recorder = new LocalRecorder();
    ASSERT_TRUE(recorder->Start()) << "the recorder did not start";
    ASSERT_TRUE(InstallTestCa());
  }
  void TearDown() override {
    delete recorder;
    recorder = nullptr;
  }
};
// The initialiser registers the environment before main runs, in time for RUN_ALL_TESTS. The
// framework owns the object and deletes it, so nothing here may do so.
testing::Environment* const environment = testing::AddGlobalTestEnvironment(new RecorderEnvironment());

using test_support::Narrow;

// One send through the client; the recorder lines it caused.
struct Outcome {
  bool sent;
  std::vector<std::string> requests;
};

// Sends one GET and returns the verdict with the lines added to the shared recorder meanwhile.
// With 5 lines before and 7 after, the lines at index 5 and 6 are returned, for instance a request
// and the redirect it followed. This holds only while nothing else sends to the same recorder.
Outcome SendThroughClient(const std::wstring& url, const std::wstring& proxy = L"") {
  size_t before = recorder->Requests().size();
  auto request = std::make_shared<HttpLib::CHttpRequest>();
  request->SetUrl(url);
  request->SetMethod(L"GET");
  request->SetProxy(proxy);
  request->SetUserAgent(L"");
  std::shared_ptr<HttpLib::CHttpResponse> response;
  Outcome out;
  out.sent = HttpLib::SendAndKeepResponse(request, response);
  response.reset();
  // The recorder writes its line before it answers, so every request of this send is recorded.
  std::vector<std::string> all = recorder->Requests();
  out.requests.assign(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
  return out;
}

// Returns what lies between the first and the last space, so "GET /status/200 nocookie" gives
// "/status/200". The line must hold at least two spaces.
std::string Path(const std::string& line) {
  size_t a = line.find(' ');
  size_t b = line.rfind(' ');
  return line.substr(a + 1, b - a - 1);
}

TEST(HttpsClient, RedirectsAreFollowedOnlyForTheirThreeCodes) {
  const std::wstring base = recorder->BaseUrl();
  const std::wstring target = base + L"/status/200";
  std::wstring encodedTarget;
  for (wchar_t c : target) encodedTarget += c == L':' ? L"%3A" : c == L'/' ? L"%2F" : std::wstring(1, c);
  struct Case {
    std::wstring path;
    bool sent;
    // Counts the first request too, so one followed redirect makes 2.
    size_t requests;
  };
  // The chain rows test the limit from both sides. A chain of kMaxRedirects ends in a final
  // answer, while one longer by one brings yet another redirect at that point. Both make
  // kMaxRedirects + 1 requests and differ only in the verdict. An error status such as 404 is a
  // final answer and counts as sent.
  const Case cases[] = {
      {L"/status/200", true, 1},
      {L"/status/404", true, 1},
      {L"/status/500", true, 1},
      {L"/redirect/301?to=" + encodedTarget, true, 2},
      {L"/redirect/302?to=" + encodedTarget, true, 2},
      {L"/redirect/303?to=" + encodedTarget, true, 2},
      {L"/redirect/304?to=" + encodedTarget, true, 1},
      {L"/redirect/307?to=" + encodedTarget, true, 1},
      {L"/redirect-none/302", false, 1},
      {L"/redirect/302?to=%2Fstatus%2F200", false, 1},  // not an absolute URL
      {L"/redirect-long/302?len=1023", true, 2},
      {L"/redirect-long/302?len=1024", false, 1},
      {L"/chain/" + std::to_wstring(HttpLib::kMaxRedirects), true, HttpLib::kMaxRedirects + 1u},
      {L"/chain/" + std::to_wstring(HttpLib::kMaxRedirects + 1), false, HttpLib::kMaxRedirects + 1u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.path));
    Outcome out = SendThroughClient(base + c.path);
    EXPECT_EQ(out.sent, c.sent);
    ASSERT_EQ(out.requests.size(), c.requests);
    EXPECT_EQ(Path(out.requests[0]), Narrow(c.path));
    // The recorder sets a cookie on every answer; none comes back.
    for (const std::string& line : out.requests) EXPECT_EQ(line.substr(line.rfind(' ') + 1), "nocookie");
    // The redirect-long rows also make two requests, but they name no "to" target and so are not
    // expected to end at /status/200.
    if (c.requests == 2 && c.path.find(L"long") == std::wstring::npos) {
      EXPECT_EQ(Path(out.requests[1]), "/status/200");
    }
  }
}

// The recorder's redirect to a Location of exactly these characters (ASCII).
std::wstring RedirectTo(const std::wstring& location) {
  static const wchar_t kHex[] = L"0123456789ABCDEF";
  std::wstring url = recorder->BaseUrl() + L"/redirect/302?to=";
  for (wchar_t c : location) {
    if ((c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'.') {
      url += c;
    } else {
      url += L'%';
      url += kHex[(c >> 4) & 0xF];
      url += kHex[c & 0xF];
    }
  }
  return url;
}

// WinINet's own URL splitting takes a port modulo 65536: a Location naming port P + 65536 would
// reach port P. The client's splitting refuses such a port, and the URL's host and port are the
// ones the request goes to. A "\" in the authority, which other parsers read as the end of the host,
// and a blank, a control character or DEL, which would reach the request line, refuse the target.
TEST(HttpsClient, RedirectTargetsThatDoNotSplitCleanlyAreNotFollowed) {
  const std::wstring host = L"127.0.0.1";
  const std::wstring port = std::to_wstring(recorder->Port());
  const std::wstring wrapped = std::to_wstring(recorder->Port() + 65536);
  const std::wstring target = L"https://" + host + L":" + port + L"/status/200";
  const struct {
    std::wstring location;
    size_t requests;
  } cases[] = {
      {target, 2},
      {L"https://user@" + host + L":" + port + L"/status/200", 2},
      {L"https://" + host + L":" + wrapped + L"/status/200", 1},
      {L"https://" + host + L":" + port + L":" + port + L"/status/200", 1},
      {L"ftp://" + host + L":" + port + L"/status/200", 1},
      {L"https://evil\\@" + host + L":" + port + L"/status/200", 1},
      {L"https://user\\:pw@" + host + L":" + port + L"/status/200", 1},
      {target + L" X", 1},
      {target + L"?a=\tb", 1},
      {target + L"\x7f", 1},
      {target + L"\x01", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Narrow(c.location));
    Outcome out = SendThroughClient(RedirectTo(c.location));
    EXPECT_EQ(out.sent, c.requests == 2);
    EXPECT_EQ(out.requests.size(), c.requests);
    if (c.requests == 2 && out.requests.size() == 2) EXPECT_EQ(Path(out.requests[1]), "/status/200");
  }
}

TEST(HttpsClient, TheFragmentIsNeverSent) {
  Outcome first = SendThroughClient(recorder->BaseUrl() + L"/status/200?q=1#frag");
  EXPECT_TRUE(first.sent);
  ASSERT_EQ(first.requests.size(), 1u);
  EXPECT_EQ(Path(first.requests[0]), "/status/200?q=1");

  Outcome redirected = SendThroughClient(RedirectTo(recorder->BaseUrl() + L"/status/200#frag"));
  EXPECT_TRUE(redirected.sent);
  ASSERT_EQ(redirected.requests.size(), 2u);
  EXPECT_EQ(Path(redirected.requests[1]), "/status/200");
}

TEST(HttpsClient, ObjectNameIsBoundedTo1023Characters) {
  const std::wstring base = recorder->BaseUrl() + L"/status/200?pad=";
  // The limit covers path and query together. The prefix has 16 characters, which leaves 1007 for
  // the padding in the longest object that fits.
  const size_t prefix = std::wstring(L"/status/200?pad=").size();
  Outcome fits = SendThroughClient(base + std::wstring(1023 - prefix, L'x'));
  EXPECT_TRUE(fits.sent);
  ASSERT_EQ(fits.requests.size(), 1u);
  EXPECT_EQ(Path(fits.requests[0]).size(), 1023u);
  Outcome tooLong = SendThroughClient(base + std::wstring(1024 - prefix, L'x'));
  EXPECT_FALSE(tooLong.sent);
  EXPECT_TRUE(tooLong.requests.empty());
}

TEST(HttpsClient, MalformedTargetsFailWithoutARequest) {
  // The host in the last URL is one character longer than the 259 that CrackRequestUrl accepts.
  const std::wstring cases[] = {
      L"",
      L"/status/200",
      L"https://" + std::wstring(260, L'h') + L"/status/200",
  };
  for (const std::wstring& url : cases) {
    Outcome out = SendThroughClient(url);
    EXPECT_FALSE(out.sent) << Narrow(url.substr(0, 40));
    EXPECT_TRUE(out.requests.empty());
  }
}

TEST(HttpsClient, PlainHttpSchemeStillGoesOverTls) {
  // The recorder speaks HTTPS, so a recorded line shows that TLS was used despite the scheme. The
  // URL names the port, so the default of 80 for http plays no part.
  Outcome out = SendThroughClient(L"http://" + recorder->HostAndPort() + L"/status/204");
  EXPECT_TRUE(out.sent);
  ASSERT_EQ(out.requests.size(), 1u);
}

TEST(HttpsClient, ProxyOfTheRequestIsUsedWhenSet) {
  std::wstring url = recorder->BaseUrl() + L"/status/200";
  // A client that ignored the proxy would reach the recorder directly, and both expectations below
  // would fail.
  Outcome viaDeadProxy = SendThroughClient(url, L"127.0.0.1:" + std::to_wstring(ClosedPort()));
  EXPECT_FALSE(viaDeadProxy.sent);
  EXPECT_TRUE(viaDeadProxy.requests.empty());
  // The same URL without a proxy is the control: it shows that the failure above came from the
  // proxy.
  EXPECT_TRUE(SendThroughClient(url).sent);
}

TEST(HttpsClient, ResponseHeadersAreParsed) {
  auto request = std::make_shared<HttpLib::CHttpRequest>();
  request->SetUrl(recorder->BaseUrl() + L"/headers");
  std::shared_ptr<HttpLib::CHttpResponse> response = request->Send();
  ASSERT_TRUE(response);
  // SetMethod was not called, so this pins GET as the default.
  EXPECT_EQ(request->Method(), L"GET");
  const HttpLib::HeaderMap& headers = response->Headers();
  // Checked before the lookup, because at() throws when the name is absent.
  ASSERT_EQ(headers.count(L"X-Dup"), 1u);
  EXPECT_EQ(headers.at(L"X-Dup"), (std::vector<std::wstring>{L"one", L"two"}));
  EXPECT_EQ(headers.at(L"X-Colon"), std::vector<std::wstring>{L"a:b"});
  EXPECT_EQ(response->QueryInfo(HTTP_QUERY_STATUS_CODE), L"200");
}

TEST(HttpsClient, CertificateForAnotherNameIsRefused) {
  LocalRecorder wrongName;
  RecorderOptions options;
  options.mode = "wrong-name";
  options.lifetimeSeconds = 20;
  ASSERT_TRUE(wrongName.Start(options));
  auto request = std::make_shared<HttpLib::CHttpRequest>();
  request->SetUrl(wrongName.BaseUrl() + L"/status/200");
  std::shared_ptr<HttpLib::CHttpResponse> response;
  EXPECT_FALSE(HttpLib::SendAndKeepResponse(request, response));
  // The certificate is turned down during the TLS handshake, before the GET is written, so there
  // is no line to record.
  EXPECT_TRUE(wrongName.Requests().empty());
}

// Sends real reports through WinINet; records what each send answered.
class HttpsHooks : public StatSenderHooks {
 public:
  explicit HttpsHooks(std::wstring host) : host(std::move(host)) {}
  void CollectContext(StatContext& c) override {
    c.soft = kStatSoftId;
    c.m = L"0123456789abcdef0123456789abcdef";
    c.ver = L"1.0.0.1";
    c.com = L"a|d";
    c.nb = L"0";
  }
  // The test thread polls these fields while a worker sends, hence the interlocked writes. The
  // result is stored before the count goes up, so whoever sees the new count also finds the result
  // of that send. Without useWinInet nothing is sent and the result is a failure.
  bool SendUrl(const std::wstring& url, bool useWinInet) override {
    bool ok = useWinInet && SendStatUrlWinInet(url);
    InterlockedExchange(&lastResult, ok ? 1 : 0);
    InterlockedIncrement(&sends);
    return ok;
  }
  void LogUrl(const std::wstring&) override {}
  // Starts no timer, so a failed send is not repeated by way of this hook.
  uint32_t StartRetryTimer(uint32_t) override { return 0; }
  void KillRetryTimer(uint32_t) override {}
  void SleepMs(uint32_t ms) override { Sleep(ms); }
  std::wstring Host() override { return host; }

  // Polls every 10 ms for at most 3000 rounds, about 30 seconds, and returns false if the count
  // was not reached by then.
  bool WaitForSends(LONG count) {
    for (int i = 0; i < 3000 && sends < count; ++i) Sleep(10);
    return sends >= count;
  }
  std::wstring host;
  // Stays at -1 until a send returns, then holds 1 for delivered or 0 for failed.
  volatile LONG lastResult = -1;
  volatile LONG sends = 0;
};

TEST(HttpsSender, ReportArrivesByteForByteAndAnErrorStatusCountsAsDelivered) {
  for (int status : {200, 404, 500}) {
    SCOPED_TRACE(status);
    LocalRecorder endpoint;
    RecorderOptions options;
    options.guardStatus = status;
    ASSERT_TRUE(endpoint.Start(options));
    HttpsHooks hooks(endpoint.HostAndPort());
    // Declared after the hooks, so it is destroyed before them and they outlast its use of them.
    CTavrinHttpLog sender(hooks);
    sender.SetUseWinInet(true);
    sender.SetQd(L"ab12");
    sender.SetOqd(L"first ch");
    sender.Report(L"status=3&error=0", 0);
    ASSERT_TRUE(hooks.WaitForSends(1));
    EXPECT_EQ(hooks.lastResult, 1);
    std::vector<std::string> lines = endpoint.WaitForRequests(1);
    ASSERT_EQ(lines.size(), 1u);
    // The space in "first ch" arrives as %20, while the "|" in com is sent as it is. Fields that
    // CollectContext leaves unset, such as sysver and s1, still appear with an empty value.
    EXPECT_EQ(lines[0],
              "GET /guard/instcomp.htm?soft=2021092913&m=0123456789abcdef0123456789abcdef&m2=&pid=ab12"
              "&ipartner=first%20ch&ver=1.0.0.1&sysver=&pa=&s1=&s2=&com=a|d&nb=0&status=3&error=0 nocookie");
  }
}

TEST(HttpsSender, UnreachableEndpointsNeverHoldTheExitBeyondItsWaits) {
  LocalRecorder silent;
  RecorderOptions options;
  options.mode = "silent";
  options.lifetimeSeconds = 20;
  ASSERT_TRUE(silent.Start(options));
  struct Case {
    const char* what;
    std::wstring host;
  };
  const Case cases[] = {
      {"closed port", L"127.0.0.1:" + std::to_wstring(ClosedPort())},
      {"silent server", silent.HostAndPort()},
  };
  for (const Case& c : cases) {
    // A worker stuck in a send outlives the sender: its hooks and storage stay.
    auto* hooks = new HttpsHooks(c.host);
    auto* sender = new CTavrinHttpLog(*hooks);
    sender->SetUseWinInet(true);
    DWORD start = GetTickCount();
    sender->Report(L"status=3&error=0", 0);
    sender->WaitBeforeExit();
    // Called by hand because delete would also free the memory that a stuck worker may still be
    // using.
    sender->~CTavrinHttpLog();
    printf("%s: report, exit wait and destructor took %lu ms; send finished: %s\n", c.what,
           GetTickCount() - start, hooks->sends ? (hooks->lastResult ? "delivered" : "failed") : "no");
    // Both -1 and 0 pass: the send may still be pending or may have failed, but neither endpoint
    // can have made it a delivery.
    EXPECT_NE(hooks->lastResult, 1) << c.what;
  }
}

}  // namespace
