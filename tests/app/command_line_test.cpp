/*
 * Table-driven checks of option parsing and of the conversions between UTF-8 and UTF-16. The
 * parser tests go through one helper that puts a program name before the given words, then compare
 * the whole resulting map, so a surplus option fails as surely as a missing one. Many scans run in
 * one process, so a scan may not depend on what an earlier one left behind, and the environment
 * variable that changes the scanning rule has to be cleared again by the test that sets it.
 */
#include <stdlib.h>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/command_line.h"
#include "util/utf8.h"

namespace {

// Taken by value because a program name is put in front: {--silent} reaches the parser as two
// words with the option at index 1, where an argument vector has its first argument.
OptionMap Parse(std::vector<std::wstring> words) {
  words.insert(words.begin(), L"OndrelSetup.exe");
  OptionMap options;
  parseCommandWords(static_cast<int>(words.size()), words.data(), SetupOptionTable, options);
  return options;
}

struct Case {
  const char* what;
  std::vector<std::wstring> words;
  OptionMap expected;
};

// A prefix counts once it fits a single name: -sh can only be show, while -s fits both silent and
// show and leaves the map empty. A value must follow '=' in the same word, so in "--from abc" the
// option is stored empty and abc is a plain word.
TEST(CommandLine, RecognisesOptionsAsGnuGetoptLongOnlyDoes) {
  const Case cases[] = {
      {"no words", {}, {}},
      {"two dashes", {L"--silent"}, {{L"silent", L""}}},
      {"one dash", {L"-silent"}, {{L"silent", L""}}},
      {"unique prefix", {L"-sil"}, {{L"silent", L""}}},
      {"prefix of show", {L"-sh"}, {{L"show", L""}}},
      {"prefix of from and unzip", {L"-f=x", L"-u"}, {{L"from", L"x"}, {L"unzip", L""}}},
      {"ambiguous -s is rejected", {L"-s"}, {}},
      {"value after =", {L"--silent=yes"}, {{L"silent", L"yes"}}},
      {"unzip without value", {L"--unzip"}, {{L"unzip", L""}}},
      {"unzip with a folder", {L"--unzip=D:\\x"}, {{L"unzip", L"D:\\x"}}},
      {"repeated option keeps the last value", {L"--from=a", L"--from=b"}, {{L"from", L"b"}}},
      {"value in the next word is not taken", {L"--from", L"abc"}, {{L"from", L""}}},
      {"slash is no option", {L"/silent"}, {}},
      {"scanning goes on after a plain word", {L"abc", L"--show"}, {{L"show", L""}}},
      {"nothing after -- is an option", {L"--", L"--silent"}, {}},
      {"lone dash is no option", {L"-", L"--show"}, {{L"show", L""}}},
      {"unknown option is dropped, the rest kept", {L"--bogus", L"--from=zz"}, {{L"from", L"zz"}}},
      {"empty value after =", {L"--from="}, {{L"from", L""}}},
      {"non-ASCII value survives the UTF-8 round trip",
       {L"--unzip=C:\\\u4E2D\u6587\\\U0001F600"},
       {{L"unzip", L"C:\\\u4E2D\u6587\\\U0001F600"}}},
      {"exact name wins over prefixes", {L"--show=1"}, {{L"show", L"1"}}},
      // UTF-8 cannot carry an unpaired surrogate: the value is taken from the word itself.
      {"unpaired surrogate in a value is kept as given",
       {L"--unzip=C:\\a\xD800"
        L"b"},
       {{L"unzip",
         L"C:\\a\xD800"
         L"b"}}},
      {"unpaired low surrogate, value with =", {L"--from=\xDC00=x"}, {{L"from", L"\xDC00=x"}}},
      {"surrogate in a prefix word", {L"-f=\xD83D", L"--sil"}, {{L"from", L"\xD83D"}, {L"silent", L""}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.words), c.expected) << c.what;
  }
}

// The second scan is shorter than the first. A position or an entry kept from the first would make
// it miss --unzip or report from and show again.
TEST(CommandLine, ASecondScanStartsAfresh) {
  EXPECT_EQ(Parse({L"--from=a", L"x", L"--sh"}), (OptionMap{{L"from", L"a"}, {L"show", L""}}));
  EXPECT_EQ(Parse({L"--unzip"}), (OptionMap{{L"unzip", L""}}));
}

void SetPosixlyCorrect(bool on) {
#ifdef _WIN32
  // With nothing after '=', _putenv removes the variable, which matches unsetenv in the other
  // branch.
  _putenv(on ? "POSIXLY_CORRECT=1" : "POSIXLY_CORRECT=");
#else
  if (on) setenv("POSIXLY_CORRECT", "1", 1);
  else unsetenv("POSIXLY_CORRECT");
#endif
}

TEST(CommandLine, PosixlyCorrectStopsAtTheFirstPlainWord) {
  SetPosixlyCorrect(true);
  OptionMap options = Parse({L"--from=a", L"plain", L"--silent"});
  // The variable belongs to the whole process, so it is cleared as soon as the scan is done; left
  // set, it would cut short later scans that expect options after a plain word.
  SetPosixlyCorrect(false);
  EXPECT_EQ(options, (OptionMap{{L"from", L"a"}}));
}

// A null or empty third argument asks only whether the option is present, so from matches L""
// although its value is AbC. Other text must equal the whole value without regard to case: abc
// matches, ab does not.
TEST(CommandLine, Queries) {
  OptionMap options{{L"silent", L""}, {L"from", L"AbC"}};
  EXPECT_TRUE(hasOption(options, L"silent", nullptr));
  EXPECT_TRUE(hasOption(options, L"from", L""));
  EXPECT_TRUE(hasOption(options, L"from", L"abc"));
  EXPECT_FALSE(hasOption(options, L"from", L"ab"));
  EXPECT_FALSE(hasOption(options, L"show", nullptr));
  EXPECT_FALSE(hasOption(options, nullptr, nullptr));
  EXPECT_EQ(getOptionValue(options, L"from"), L"AbC");
  EXPECT_EQ(getOptionValue(options, L"unzip"), L"");
  EXPECT_EQ(getOptionValue(options, nullptr), L"");
}

// Invalid input gives one U+FFFD for each byte in these samples, not one per broken sequence: the
// three bytes of the encoded surrogate become three replacement characters.
TEST(Utf8, RoundTripsAndReplacesInvalidInput) {
  const std::wstring text = L"a\u00e9\u4E2D\U0001F600";
  EXPECT_EQ(Utf16ToUtf8(text), "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  EXPECT_EQ(Utf8ToUtf16("\xFF"), L"\uFFFD");
  EXPECT_EQ(Utf8ToUtf16("\xE4\xB8"), L"\uFFFD\uFFFD");            // truncated sequence
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), L"\uFFFD\uFFFD");            // overlong '/'
  EXPECT_EQ(Utf8ToUtf16("\xED\xA0\x80"), L"\uFFFD\uFFFD\uFFFD");  // encoded surrogate
}

// F4 90 80 80 would be U+110000, just past the last code point, and a lone 80 is a continuation
// byte without a lead. The output is compared for valid input alone, so its content after a
// refusal is left open.
TEST(Utf8, StrictDecodingRefusesWhatItWouldReplace) {
  struct Case {
    const char* bytes;
    bool valid;
  } cases[] = {
      {"", true},
      {"a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80", true},
      {"\xFF", false},
      {"a\xE4\xB8", false},
      {"\xC0\xAF", false},
      {"\xED\xA0\x80", false},
      {"\xF4\x90\x80\x80", false},
      {"\x80", false},
  };
  for (const Case& c : cases) {
    std::wstring out;
    EXPECT_EQ(Utf8ToUtf16Strict(c.bytes, std::strlen(c.bytes), &out), c.valid) << c.bytes;
    if (c.valid) {
      EXPECT_EQ(out, Utf8ToUtf16(c.bytes));
    }
  }
}

TEST(Utf8, WellFormedTextIsWhatSurvivesTheRoundTrip) {
  for (const std::wstring& text :
       {std::wstring(L"ab12"), std::wstring(L"\u4E2D\U0001F600"), std::wstring()}) {
    EXPECT_TRUE(IsWellFormedUtf16(text));
    EXPECT_EQ(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  }
  // The last sample holds both halves of a pair in reverse order, low before high, which does not
  // make a character. The split literal keeps the b from being read as another hex digit of the
  // escape.
  for (const std::wstring& text : {std::wstring(L"a\xD800"),
                                   std::wstring(L"\xDC00"
                                                L"b"),
                                   std::wstring(L"\xDC00\xD800")}) {
    EXPECT_FALSE(IsWellFormedUtf16(text));
    EXPECT_NE(Utf8ToUtf16(Utf16ToUtf8(text)), text);
  }
}

}  // namespace
