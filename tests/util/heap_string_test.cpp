// The C-style heap strings and path pieces the install engine builds paths with.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "util/heap_string.h"

namespace {

// The helpers hand out blocks to be released with free, so the default deleter of unique_ptr would
// be the wrong one.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
using Heap = std::unique_ptr<wchar_t, FreeDeleter>;

// Takes ownership of s: the text is copied into the result before owner frees the block. Null
// becomes "<NULL>", so a comparison can tell it from an empty string.
std::wstring Take(wchar_t* s) {
  Heap owner(s);
  return s ? std::wstring(s) : std::wstring(L"<NULL>");
}

// Null equals only null and differs from the empty string. For prefixes, an empty one fits any
// text here but not null, and a null prefix fits only null.
TEST(HeapString, EqualityAndPrefixTreatNullAsItsOwnValue) {
  const wchar_t* abc = L"abc";
  EXPECT_TRUE(WideEquals(nullptr, nullptr));
  EXPECT_TRUE(WideEquals(abc, abc));
  EXPECT_FALSE(WideEquals(abc, nullptr));
  EXPECT_FALSE(WideEquals(nullptr, L""));
  EXPECT_TRUE(WideEquals(L"abc", L"abc"));
  EXPECT_FALSE(WideEquals(L"abc", L"ABC"));

  EXPECT_TRUE(WideStartsWith(nullptr, nullptr));
  EXPECT_FALSE(WideStartsWith(nullptr, L""));
  EXPECT_FALSE(WideStartsWith(L"abc", nullptr));
  EXPECT_TRUE(WideStartsWith(L"abc", L""));
  EXPECT_TRUE(WideStartsWith(L"abc", L"ab"));
  EXPECT_FALSE(WideStartsWith(L"abc", L"Ab"));
  EXPECT_FALSE(WideStartsWith(L"ab", L"abc"));
}

TEST(HeapString, CopiesAndConcatenation) {
  EXPECT_EQ(WideLength(nullptr), 0u);
  EXPECT_EQ(WideLength(L"abcd"), 4u);
  EXPECT_EQ(WideDup(nullptr), nullptr);
  EXPECT_EQ(WideDupN(nullptr, 0), nullptr);
  EXPECT_EQ(Take(WideDup(L"")), L"");
  EXPECT_EQ(Take(WideDupN(L"abcdef", 3)), L"abc");
  // The count is an upper limit: copying stops at the NUL, so asking for 10 characters of "ab"
  // gives just "ab".
  EXPECT_EQ(Take(WideDupN(L"ab", 10)), L"ab");
  // A null part adds nothing. Three null parts still give an allocated empty string, not null.
  EXPECT_EQ(Take(WideConcat3(L"a", nullptr, L"c")), L"ac");
  EXPECT_EQ(Take(WideConcat3(nullptr, nullptr, nullptr)), L"");
  EXPECT_EQ(Take(UninstallKeyPath(L"Ondrel")),
            L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel");

  wchar_t* owned = WideDup(L"old");
  WideAssign(&owned, L"new");
  EXPECT_EQ(std::wstring(owned), L"new");
  WideAssign(&owned, nullptr);
  // Assigning null leaves the pointer null, so the test has nothing left to free.
  EXPECT_EQ(owned, nullptr);

  // The zero in the middle shows that the copy goes by size and does not stop as a string copy
  // would.
  const unsigned char bytes[] = {1, 2, 0, 4};
  std::unique_ptr<void, FreeDeleter> copy(MemDup(bytes, sizeof(bytes)));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(memcmp(copy.get(), bytes, sizeof(bytes)), 0);
  std::unique_ptr<void, FreeDeleter> zeroed(ZeroAlloc(3, 4));
  ASSERT_NE(zeroed, nullptr);
  EXPECT_EQ(memcmp(zeroed.get(), "\0\0\0\0\0\0\0\0\0\0\0\0", 12), 0);
}

TEST(HeapString, FormatGrowsPastTheStackBuffer) {
  // %ls is a wide string with every runtime.
  EXPECT_EQ(Take(FormatAlloc(L"%ls=%d", L"status", 3)), L"status=3");
  // The lengths lie on both sides of 256 and 384, where the terminating NUL decides whether a
  // buffer is still large enough.
  for (size_t length : {0u, 1u, 255u, 256u, 383u, 384u, 1000u, 5000u}) {
    const std::wstring text(length, L'x');
    EXPECT_EQ(Take(FormatAlloc(L"%ls", text.c_str())), text) << length;
  }
  // A result whose last character comes from %c: msvcrt answers an overflow there differently.
  for (size_t length : {254u, 255u, 256u, 383u, 384u}) {
    const std::wstring text(length - 1, L'x');
    EXPECT_EQ(Take(FormatAlloc(L"%ls%c", text.c_str(), 'y')), text + L'y') << length;
  }
  EXPECT_EQ(FormatAlloc(nullptr), nullptr);
}

struct PathCase {
  const wchar_t* path;
  const wchar_t* expected;
};

// The result is compared without Take, so nothing is freed here, unlike with PathParent and
// PathJoin. A path ending in a separator has an empty name.
TEST(PathPieces, FileNamePart) {
  const PathCase cases[] = {
      {L"C:\\a\\b.exe", L"b.exe"}, {L"a/b", L"b"}, {L"name", L"name"},
      {L"C:\\a\\", L""},           {L"\\", L""},   {L"", L""},
  };
  for (const PathCase& c : cases) EXPECT_STREQ(PathFileNamePart(c.path), c.expected) << c.path;
}

// A trailing separator is all that goes from "C:\a\", giving "C:\a". Roots and a bare "\\server"
// are their own parents, and a single name has the parent ".".
TEST(PathPieces, Parent) {
  const PathCase cases[] = {
      {L"C:\\a\\b", L"C:\\a"},
      {L"C:\\a", L"C:\\"},
      {L"C:\\", L"C:\\"},
      {L"C:\\a\\", L"C:\\a"},
      {L"a/b", L"a"},
      {L"a", L"."},
      {L"\\x", L"\\"},
      {L"/x", L"/"},
      {L"\\\\server", L"\\\\server"},
      {L"\\\\server\\share", L"\\\\server"},
      {L"C:/dir/file", L"C:/dir"},
  };
  for (const PathCase& c : cases) EXPECT_EQ(Take(PathParent(c.path)), c.expected) << c.path;
}

// A separator ending the left part is kept and one leading the right part is dropped; otherwise a
// backslash is put between them. So "C:\x/" with "/y" gives "C:\x/y", and "\z" then gives
// "C:\x/y\z". A null third part adds nothing, while a null second part counts as empty.
TEST(PathPieces, Join) {
  struct JoinCase {
    const wchar_t *first, *second, *third, *expected;
  } cases[] = {
      {L"C:\\x", L"y", nullptr, L"C:\\x\\y"},
      {L"C:\\x\\", L"\\y", nullptr, L"C:\\x\\y"},
      {L"C:\\x", L"\\\\y", nullptr, L"C:\\x\\\\y"},  // only one leading separator is dropped
      {L"C:\\x", L"y", L"z", L"C:\\x\\y\\z"},
      {L"C:\\x/", L"/y", L"\\z", L"C:\\x/y\\z"},
      {L"", L"y", nullptr, L"\\y"},
      {nullptr, L"y", nullptr, L"\\y"},
      {L"C:\\x", nullptr, nullptr, L"C:\\x\\"},
  };
  for (const JoinCase& c : cases)
    EXPECT_EQ(Take(PathJoin(c.first, c.second, c.third)), c.expected) << c.second;
}

}  // namespace
