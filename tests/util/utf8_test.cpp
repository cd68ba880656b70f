// The UTF-8 codec's one set of rules at their edges: the shortest forms at every sequence length,
// the surrogate and U+10FFFF limits, cut-off and stray bytes, unpaired UTF-16 surrogates, and the
// replacing policy's one U+FFFD per unit where a failure starts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "util/utf8.h"

namespace {

// A wide text from code points, as this platform's wchar_t holds them (UTF-16 or UTF-32).
std::wstring Wide(const std::vector<char32_t>& codePoints) {
  std::wstring out;
  for (char32_t cp : codePoints) AppendWide(&out, cp);
  return out;
}

std::string Hex(const std::string& bytes) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

TEST(Utf8Codec, DecodesTheShortestFormsAndRefusesEverythingElse) {
  const struct {
    const char* name;
    std::string bytes;
    bool valid;
    std::vector<char32_t> decoded;  // when valid
    size_t replacements;            // U+FFFD the replacing policy writes when invalid
  } cases[] = {
      {"empty", "", true, {}, 0},
      {"ASCII and the last one-byte code point", "a\x7F", true, {'a', 0x7F}, 0},
      {"first and last two-byte", "\xC2\x80\xDF\xBF", true, {0x80, 0x7FF}, 0},
      {"first three-byte", "\xE0\xA0\x80", true, {0x800}, 0},
      {"last before the surrogates", "\xED\x9F\xBF", true, {0xD7FF}, 0},
      {"first after the surrogates", "\xEE\x80\x80", true, {0xE000}, 0},
      {"last three-byte", "\xEF\xBF\xBF", true, {0xFFFF}, 0},
      {"first four-byte", "\xF0\x90\x80\x80", true, {0x10000}, 0},
      {"last code point", "\xF4\x8F\xBF\xBF", true, {0x10FFFF}, 0},
      {"overlong two-byte", "\xC1\xBF", false, {}, 2},
      {"overlong three-byte", "\xE0\x9F\xBF", false, {}, 3},
      {"overlong four-byte", "\xF0\x8F\xBF\xBF", false, {}, 4},
      {"first surrogate", "\xED\xA0\x80", false, {}, 3},
      {"last surrogate", "\xED\xBF\xBF", false, {}, 3},
      {"past U+10FFFF", "\xF4\x90\x80\x80", false, {}, 4},
      {"five-byte lead", "\xF8\x88\x80\x80\x80", false, {}, 5},
      {"stray continuation", "\x80", false, {}, 1},
      {"two-byte cut off", "\xC3", false, {}, 1},
      {"three-byte cut off", "\xE4\xB8", false, {}, 2},
      {"four-byte cut off", "\xF0\x9F\x98", false, {}, 3},
      {"a lead byte where a continuation belongs", "\xE4\x41\xAD", false, {}, 2},
  };
  for (const auto& c : cases) {
    std::wstring strict;
    EXPECT_EQ(Utf8ToUtf16Strict(c.bytes.data(), c.bytes.size(), &strict), c.valid) << c.name;
    const std::wstring replaced = Utf8ToUtf16(c.bytes);
    if (c.valid) {
      EXPECT_EQ(strict, Wide(c.decoded)) << c.name;
      EXPECT_EQ(replaced, strict) << c.name;
    } else {
      size_t marks = 0;
      for (wchar_t ch : replaced) marks += ch == L'\xFFFD';
      EXPECT_EQ(marks, c.replacements) << c.name;
    }
  }
  // The replacing policy resynchronises: the valid text after a failure comes through whole.
  EXPECT_EQ(Utf8ToUtf16("\xC0"
                        "A\xE4\xB8\xAD"),
            Wide({0xFFFD, 'A', 0x4E2D}));
}

TEST(Utf8Codec, EncodesWellFormedWideTextAndReportsUnpairedSurrogates) {
  const struct {
    const char* name;
    std::vector<char32_t> codePoints;
    std::string utf8;
  } valid[] = {
      {"empty", {}, ""},
      {"one of each length", {'a', 0xE9, 0x4E2D, 0x1F600}, "a\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80"},
      {"the limits",
       {0x7F, 0x80, 0x7FF, 0x800, 0xFFFF, 0x10000, 0x10FFFF},
       "\x7F\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80\xF4\x8F\xBF\xBF"},
  };
  for (const auto& c : valid) {
    const std::wstring text = Wide(c.codePoints);
    std::string strict;
    EXPECT_TRUE(Utf16ToUtf8Strict(text, &strict)) << c.name;
    EXPECT_EQ(Hex(strict), Hex(c.utf8)) << c.name;
    EXPECT_EQ(Hex(Utf16ToUtf8(text)), Hex(c.utf8)) << c.name;
    EXPECT_TRUE(IsWellFormedUtf16(text)) << c.name;
  }

  // Units that are no code point: lone surrogates of either kind, a pair in the wrong order, and
  // (UTF-32) values past U+10FFFF.
  std::vector<std::wstring> invalid = {
      std::wstring(1, wchar_t(0xD800)) + L"a", L"a" + std::wstring(1, wchar_t(0xDFFF)),
      std::wstring(1, wchar_t(0xD83D)), std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)}};
  if (sizeof(wchar_t) > 2) invalid.push_back(std::wstring(1, static_cast<wchar_t>(0x110000)));
  for (const std::wstring& text : invalid) {
    std::string strict;
    EXPECT_FALSE(Utf16ToUtf8Strict(text, &strict)) << Hex(Utf16ToUtf8(text));
    EXPECT_FALSE(IsWellFormedUtf16(text)) << Hex(Utf16ToUtf8(text));
  }
  // Replacing: each unit that is no code point becomes one U+FFFD, the rest stays.
  EXPECT_EQ(Hex(Utf16ToUtf8(std::wstring(1, wchar_t(0xD800)) + L"a")), Hex("\xEF\xBF\xBD"
                                                                           "a"));
  EXPECT_EQ(Hex(Utf16ToUtf8(std::wstring{wchar_t(0xDE00), wchar_t(0xD83D)})),
            Hex("\xEF\xBF\xBD\xEF\xBF\xBD"));
  // A pair of UTF-16 units is one code point whatever the width of wchar_t.
  EXPECT_EQ(Hex(Utf16ToUtf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)})), Hex("\xF0\x9F\x98\x80"));
}

TEST(Utf8Codec, StepsReportLengthsAndTouchNothingOnFailure) {
  char32_t cp = 1;
  size_t length = 7;
  const unsigned char four[] = {0xF0, 0x9F, 0x98, 0x80, 'x'};
  ASSERT_TRUE(DecodeUtf8Step(four, sizeof four, &cp, &length));
  EXPECT_EQ(cp, char32_t(0x1F600));
  EXPECT_EQ(length, 4u);
  cp = 1;
  length = 7;
  EXPECT_FALSE(DecodeUtf8Step(four, 3, &cp, &length));  // the same sequence cut off
  EXPECT_FALSE(DecodeUtf8Step(four, 0, &cp, &length));
  EXPECT_EQ(cp, char32_t(1));
  EXPECT_EQ(length, 7u);

  const std::wstring pair = Wide({0x1F600});
  ASSERT_TRUE(DecodeWideStep(pair.data(), pair.size(), &cp, &length));
  EXPECT_EQ(cp, char32_t(0x1F600));
  EXPECT_EQ(length, pair.size());
  EXPECT_FALSE(DecodeWideStep(pair.data(), 0, &cp, &length));
}

}  // namespace
