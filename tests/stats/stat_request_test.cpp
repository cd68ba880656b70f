// The statistics request: its keys in order, every value character outside the unreserved set and
// "|" percent-encoded, the report's own query appended as it is.
#include <gtest/gtest.h>

#include "stats/stat_request.h"

namespace {

// Fixes the exact text of the statistics request. TypicalContext supplies one filled context, and
// the tests pass it, or an empty one, with a StatRequest to BuildStatUrl or BuildStatQuery and
// compare the result with strings written out by hand, so a moved key or a changed encoding shows
// at once. The value encoding and the choice of channels are also tested on their own, each from a
// table of cases.
StatContext TypicalContext() {
  StatContext c;
  c.m = L"0123456789abcdef0123456789abcdef";
  c.m2 = L"0123456789ABCDEF0123456789ABCDEF012345670A5C";
  c.pa = L"x64";
  c.sysver = L"6.1.7601";
  c.com = L"a|b|d";
  c.s1 = L"0";
  c.s2 = L"1";
  c.nb = L"0";
  c.qd = L"regnew";
  c.oqd = L"regfirst";
  c.soft = kStatSoftId;
  c.ver = L"1.0.0.1";
  return c;
}

TEST(StatRequest, ReportUrlCarriesEveryKeyInOrderThenTheReportQuery) {
  StatRequest r;
  r.query = L"status=3&error=0";
  // The channels in the URL come from the arguments ab12 and first, not from regnew and regfirst
  // in the context.
  EXPECT_EQ(BuildStatUrl(L"stats.example", TypicalContext(), L"ab12", L"first", r),
            L"https://stats.example/guard/instcomp.htm?soft=2021092913"
            L"&m=0123456789abcdef0123456789abcdef&m2=0123456789ABCDEF0123456789ABCDEF012345670A5C"
            L"&pid=ab12&ipartner=first&ver=1.0.0.1&sysver=6.1.7601&pa=x64&s1=0&s2=1&com=a|b|d&nb=0"
            L"&status=3&error=0");
}

TEST(StatRequest, EmptyValuesKeepTheirKeys) {
  StatRequest r;
  r.query = L"status=4&error=5";
  StatContext c;
  EXPECT_EQ(BuildStatQuery(c, L"", L"", r),
            L"soft=&m=&m2=&pid=&ipartner=&ver=&sysver=&pa=&s1=&s2=&com=&nb=&status=4&error=5");
}

// An empty query selects the other template: b, d, e and f come first, the channels are called qd
// and oqd, the version key is "version", and there is no soft key.
TEST(StatRequest, ReportWithoutQueryUsesTheSecondTemplate) {
  StatRequest r;
  r.b = L"B";
  r.d = L"D";
  r.e = L"E";
  r.f = L"F";
  EXPECT_EQ(
      BuildStatQuery(TypicalContext(), L"q", L"o", r),
      L"b=B&d=D&e=E&f=F&m=0123456789abcdef0123456789abcdef&m2=0123456789ABCDEF0123456789ABCDEF012345670A5C"
      L"&qd=q&oqd=o&version=1.0.0.1&sysver=6.1.7601&pa=x64&s1=0&s2=1&com=a|b|d&nb=0");
}

TEST(StatRequest, ReportQueryIsAppendedUnencoded) {
  StatRequest r;
  r.query = L"status=1&error=0&x=a b";
  std::wstring q = BuildStatQuery(StatContext(), L"", L"", r);
  // Compares just the tail of the result, where the space in "a b" must have survived.
  EXPECT_EQ(q.substr(q.size() - r.query.size()), r.query);
}

TEST(StatRequest, ValuesThatWouldChangeTheRequestArePercentEncoded) {
  struct Case {
    const wchar_t* value;
    const wchar_t* sent;
  };
  // Characters outside ASCII are encoded byte by byte from UTF-8, so U+00E9 becomes %C3%A9.
  // U+1F600 is two units where wchar_t has 16 bits and one where it has 32, yet must give the same
  // four bytes.
  const Case cases[] = {
      {L"ab12", L"ab12"},
      {L"0123456789abcdefABCDEF", L"0123456789abcdefABCDEF"},
      {L"1.0.0.1", L"1.0.0.1"},
      {L"a|b|d", L"a|b|d"},
      {L"x-y_z.~", L"x-y_z.~"},
      {L"a&b", L"a%26b"},
      {L"a=b", L"a%3Db"},
      {L"a#b", L"a%23b"},
      {L"100%", L"100%25"},
      {L"a+b", L"a%2Bb"},
      {L"a?b", L"a%3Fb"},
      {L"a b", L"a%20b"},
      {L"a\tb\r\n", L"a%09b%0D%0A"},
      {L"\x7f", L"%7F"},
      {L"\u00e9", L"%C3%A9"},
      {L"\u4e2d\u6587", L"%E4%B8%AD%E6%96%87"},
      {L"\U0001F600", L"%F0%9F%98%80"},
      {L"", L""},
      // Path and quoting characters: a channel must not reach the path or break the request line.
      {L"a/../b", L"a%2F..%2Fb"},
      {L"a\\b", L"a%5Cb"},
      {L"\"x'", L"%22x%27"},
      {L"<>!*();:@$,[]{}^`", L"%3C%3E%21%2A%28%29%3B%3A%40%24%2C%5B%5D%7B%7D%5E%60"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeQueryValue(c.value), c.sent)
        << "value: " << testing::PrintToString(std::wstring(c.value));
  }
}

// A value that came from UTF-16 text may hold a surrogate without its partner, which has no UTF-8
// form: it is sent as U+FFFD, and the characters around it as they are.
TEST(StatRequest, AnUnpairedSurrogateInAValueIsSentAsTheReplacementCharacter) {
  struct Case {
    std::wstring value;
    const wchar_t* sent;
  };
  const wchar_t high = static_cast<wchar_t>(0xD83D), low = static_cast<wchar_t>(0xDE00);
  const Case cases[] = {
      {std::wstring(1, high), L"%EF%BF%BD"},
      {std::wstring(1, low), L"%EF%BF%BD"},
      {L"a" + std::wstring(1, high) + L"b", L"a%EF%BF%BDb"},
      {L"a" + std::wstring(1, low) + L"b", L"a%EF%BF%BDb"},
      {std::wstring{low, high}, L"%EF%BF%BD%EF%BF%BD"},  // the wrong order is no pair
      {std::wstring{high, high, low}, L"%EF%BF%BD%F0%9F%98%80"},
      {std::wstring{high, low, low}, L"%F0%9F%98%80%EF%BF%BD"},
  };
  StatRequest r;
  r.query = L"status=3&error=0";
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.value));
    const std::wstring q = BuildStatQuery(TypicalContext(), c.value, L"first", r);
    EXPECT_NE(q.find(L"&pid=" + std::wstring(c.sent) + L"&ipartner=first&"), std::wstring::npos)
        << testing::PrintToString(q);
  }
}

TEST(StatRequest, ChannelFromTheCommandLineCannotAddKeys) {
  StatRequest r;
  r.query = L"status=3&error=0";
  std::wstring q = BuildStatQuery(TypicalContext(), L"x&status=9", L"", r);
  // Unencoded, the channel would add a second status key ahead of the real one. The search text
  // includes the next key, which shows that the value ends where it should.
  EXPECT_NE(q.find(L"&pid=x%26status%3D9&ipartner=&"), std::wstring::npos) << testing::PrintToString(q);
}

// The overrides count as a pair: with only "cmd" set, oqd becomes empty and does not fall back to
// regfirst, so a command-line channel is not mixed with a registry one.
TEST(StatRequest, ChannelsComeFromTheOverridesWhenEitherIsSet) {
  struct Case {
    const wchar_t* qdOverride;
    const wchar_t* oqdOverride;
    const wchar_t* qd;
    const wchar_t* oqd;
  };
  const Case cases[] = {
      {L"", L"", L"regnew", L"regfirst"},
      {L"cmd", L"", L"cmd", L""},
      {L"", L"first", L"", L"first"},
      {L"cmd", L"first", L"cmd", L"first"},
  };
  for (const Case& c : cases) {
    std::wstring qd, oqd;
    ChooseChannels(TypicalContext(), c.qdOverride, c.oqdOverride, &qd, &oqd);
    EXPECT_EQ(qd, c.qd) << testing::PrintToString(std::wstring(c.qdOverride));
    EXPECT_EQ(oqd, c.oqd) << testing::PrintToString(std::wstring(c.oqdOverride));
  }
}

}  // namespace
