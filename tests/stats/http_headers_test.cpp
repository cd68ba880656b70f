// Header blocks of the WinINet client.
#include <gtest/gtest.h>

#include "stats/http_headers.h"

namespace {

using HttpLib::HeaderMap;

// Checks the conversion between header text and HeaderMap, which maps a name to the list of its
// values, in both directions. Parsing is tested first on one line and then on a whole raw block,
// building on a whole request block and then on the joining of one value list. The tests share no
// state.
TEST(HttpHeaders, LinesAreRejectedOrSplitAtTheFirstColon) {
  struct Case {
    const wchar_t* line;
    bool added;
    const wchar_t* name;
    const wchar_t* value;
  };
  const Case cases[] = {
      {L"Content-Type: text/html\r", true, L"Content-Type", L"text/html"},
      {L"  Server :  x  ", true, L"Server", L"x"},
      {L"Location: https://h:1/p?a=b", true, L"Location", L"https://h:1/p?a=b"},
      {L"HTTP/1.1 200 OK\r", false, nullptr, nullptr},
      {L"", false, nullptr, nullptr},
      {L"\r", false, nullptr, nullptr},
      {L":value", false, nullptr, nullptr},
      {L"name:", false, nullptr, nullptr},
      {L"name:   \r", false, nullptr, nullptr},
      {L"   : value", false, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    HeaderMap headers;
    EXPECT_EQ(HttpLib::ParseHeaderLine(c.line, headers), c.added)
        << testing::PrintToString(std::wstring(c.line));
    if (c.added) {
      // Fatal, because begin() of an empty map must not be dereferenced below.
      ASSERT_EQ(headers.size(), 1u);
      EXPECT_EQ(headers.begin()->first, c.name);
      EXPECT_EQ(headers.begin()->second, std::vector<std::wstring>{c.value});
    } else {
      EXPECT_TRUE(headers.empty());
    }
  }
}

TEST(HttpHeaders, RawBlockKeepsRepeatedNamesInArrivalOrder) {
  HeaderMap headers;
  HttpLib::ParseRawHeaders(
      L"HTTP/1.1 302 Found\r\nX-Dup: one\r\nlocation: a\r\nX-Dup: two\r\nx-dup: three\r\n\r\n", headers);
  // Five lines give three entries: the status line has no colon and is dropped, the two X-Dup
  // lines share one entry, and x-dup gets its own because names are compared with case.
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[L"X-Dup"], (std::vector<std::wstring>{L"one", L"two"}));
  EXPECT_EQ(headers[L"x-dup"], (std::vector<std::wstring>{L"three"}));
  EXPECT_EQ(headers[L"location"], (std::vector<std::wstring>{L"a"}));
}

TEST(HttpHeaders, LastPieceWithoutNewlineIsALineToo) {
  HeaderMap headers;
  HttpLib::ParseRawHeaders(L"A: 1\nB: 2", headers);
  EXPECT_EQ(headers[L"B"], (std::vector<std::wstring>{L"2"}));
}

TEST(HttpHeaders, RequestBlockJoinsValuesWithCommasAndLinesWithNewlines) {
  HeaderMap headers;
  EXPECT_EQ(HttpLib::BuildRequestHeaders(headers), L"");
  headers[L"b"] = {L"1", L"2"};
  headers[L"A"] = {L"x"};
  headers[L"a"] = {L"y,"};
  // The order is that of the map, where "A" sorts before "a", and not that of insertion. The value
  // "y," loses its own comma to the trimming of the joined text.
  EXPECT_EQ(HttpLib::BuildRequestHeaders(headers), L"A:x\na:y\nb:1,2");
}

TEST(HttpHeaders, JoinCutsEverySeparatorCharacterFromTheEnd) {
  EXPECT_EQ(HttpLib::JoinHeaderValues({}, L","), L"");
  EXPECT_EQ(HttpLib::JoinHeaderValues({L"a"}, L", "), L"a");
  EXPECT_EQ(HttpLib::JoinHeaderValues({L"a", L"b"}, L", "), L"a, b");
}

}  // namespace
