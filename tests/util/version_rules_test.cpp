// Version comparison and Windows version classification.
#include <gtest/gtest.h>

#include <climits>
#include <string>

#include "util/os_version.h"
#include "util/version_compare.h"

namespace {

// Gives -1, 0 or 1: for -8 it is 0 - 1 = -1.
int Sign(int32_t v) { return (v > 0) - (v < 0); }

TEST(CompareVersions, NumericPartByPart) {
  struct Case {
    const wchar_t *first, *second;
    int32_t expected;  // exact result, or only its sign where noted by INT_MIN/INT_MAX
  } cases[] = {
      {L"2.0", L"10.0", -8},
      {L"1.2", L"1.2.0.0", 0},
      {L"1.2.3.4", L"1.2.3", 4},
      {L"", L"0", 0},
      {L"1.x", L"1.0", 0},
      {L"1.", L"1.0", 0},
      {L"1.2.3.4", L"1.2.3.4", 0},
      {L"3.1.0.15", L"3.1.0.9", 6},
      {L" 7", L"7", 0},
      {L"+7", L"7", 0},
      {L"7abc.1", L"7.1", 0},
      {L"99999999999", L"4294967295", 0},  // saturates
      {L"4294967295", L"0", INT32_MAX},    // far apart: clamped, sign kept
      {L"0", L"4294967295", INT32_MIN},
      {L"-1", L"0", INT32_MAX},  // "-1" converts to 4294967295 like the C runtime's strtoul
  };
  for (const auto& c : cases) {
    const int32_t got = CompareVersions(c.first, c.second);
    EXPECT_EQ(got, c.expected) << '"' << std::string(c.first, c.first + wcslen(c.first)) << "\" vs \""
                               << std::string(c.second, c.second + wcslen(c.second)) << '"';
    // Swapping the arguments must flip the sign. Only signs are compared because the clamps are
    // not mirror images: negating INT32_MIN does not fit in int32_t.
    EXPECT_EQ(Sign(CompareVersions(c.second, c.first)), -Sign(got));
  }
}

// A minus sign wraps modulo 2^32, so -5 becomes 4294967296 - 5 = 4294967291. Digits too large for
// 32 bits give 4294967295 whatever the sign, and text without digits gives 0.
TEST(CompareVersions, PartConversionFollowsTheCRuntime) {
  struct Case {
    const wchar_t* text;
    uint32_t expected;
  } cases[] = {
      {L"", 0},
      {L"abc", 0},
      {L"12", 12},
      {L"  12x", 12},
      {L"-5", 4294967291u},
      {L"4294967296", 4294967295u},
      {L"-4294967296", 4294967295u},
      {L"+", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVersionPart(c.text, c.text + wcslen(c.text)), c.expected);
}

// The rows pin boundaries as well as names: build 21995 of 10.0 is still Windows 10 and 21996 is
// Windows 11, while 6.4 counts as Windows 10 for builds 9841, 9860 and 9879 but not for 9900. A
// version that fits no class must give code 0 and an empty name.
TEST(WindowsVersion, ClassificationTable) {
  struct Case {
    uint32_t platform, major, minor, build, code;
    const wchar_t* name;
  } cases[] = {
      {0, 3, 10, 0, 0x1, L"Windows 3.2"},
      {1, 4, 0, 950, 0x8, L"Windows 9x"},
      {1, 4, 10, 1998, 0x8, L"Windows 9x"},
      {1, 4, 90, 3000, 0x20, L"Windows ME"},
      {1, 4, 20, 0, 0, L""},
      {1, 5, 0, 0, 0, L""},
      {2, 3, 51, 0, 0x40, L"Windows NT"},
      {2, 4, 0, 1381, 0x40, L"Windows NT"},
      {2, 5, 0, 2195, 0x80, L"Windows 2000"},
      {2, 5, 1, 2600, 0x100, L"Windows XP"},
      {2, 5, 2, 3790, 0x200, L"Windows 2003"},
      {2, 5, 3, 0, 0, L""},
      {2, 6, 0, 6002, 0x400, L"Windows Vista"},
      {2, 6, 1, 7601, 0x800, L"Windows 7"},
      {2, 6, 2, 9200, 0x1000, L"Windows 8"},
      {2, 6, 3, 9600, 0x2000, L"Windows 8.1"},
      {2, 6, 4, 9841, 0x4000, L"Windows 10"},
      {2, 6, 4, 9860, 0x4000, L"Windows 10"},
      {2, 6, 4, 9879, 0x4000, L"Windows 10"},
      {2, 6, 4, 9900, 0, L""},
      {2, 6, 5, 0, 0, L""},
      {2, 7, 0, 0, 0, L""},
      {2, 9, 0, 0, 0, L""},
      {2, 10, 0, 19045, 0x4000, L"Windows 10"},
      {2, 10, 0, 21995, 0x4000, L"Windows 10"},
      {2, 10, 0, 21996, 0x10000, L"Windows 11"},
      {2, 10, 0, 22000, 0x10000, L"Windows 11"},
      {2, 10, 1, 22000, 0x10000, L"Windows 11"},
      {2, 10, 1, 19045, 0, L""},
      {2, 11, 0, 0, 0x10000, L"Windows 11"},
      {3, 10, 0, 19045, 0, L""},
  };
  for (const auto& c : cases) {
    const OsVersionClass got = ClassifyWindowsVersion(c.platform, c.major, c.minor, c.build);
    EXPECT_EQ(got.code, c.code) << c.platform << ' ' << c.major << '.' << c.minor << '.' << c.build;
    // EXPECT_STREQ compares the characters and treats null and an empty string as different, so an
    // unclassified version must return a real empty name.
    EXPECT_STREQ(got.name, c.name) << c.major << '.' << c.minor << '.' << c.build;
  }
}

TEST(WindowsVersion, LaterVersionsHaveLargerCodes) {
  const uint32_t order[] = {OS_CODE_WIN32S, OS_CODE_WIN9X,   OS_CODE_WINME, OS_CODE_WINNT, OS_CODE_WIN2000,
                            OS_CODE_WINXP,  OS_CODE_WIN2003, OS_CODE_VISTA, OS_CODE_WIN7,  OS_CODE_WIN8,
                            OS_CODE_WIN81,  OS_CODE_WIN10,   OS_CODE_WIN11};
  // Comparing each code with its predecessor proves the whole chain ascending, so "this version or
  // later" can be decided by comparing two codes.
  for (size_t i = 1; i < sizeof(order) / sizeof(order[0]); ++i) EXPECT_GT(order[i], order[i - 1]);
  EXPECT_TRUE(IsArchitecture64Bit(9));    // AMD64
  EXPECT_TRUE(IsArchitecture64Bit(6));    // IA64
  EXPECT_FALSE(IsArchitecture64Bit(0));   // x86
  EXPECT_FALSE(IsArchitecture64Bit(12));  // ARM64 is not counted
}

}  // namespace
