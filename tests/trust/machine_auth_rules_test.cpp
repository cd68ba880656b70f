// The machine authorization's platform-neutral rules: record dates, the signed blob and the
// fingerprint text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "trust/machine_auth.h"

namespace {

// Feeds fixed inputs to the parsing and building functions and compares their results exactly,
// without registry or machine state. The date parser turns text into six numbers, the blob builder
// packs texts and a digest into typed entries, and the fingerprint functions format single parts
// and then join them. The tests share nothing and can run in any order.
TEST(RecordDate, NumbersAndCounts) {
  // Three numbers or all six are accepted, and with three the time is zero. "2001-1-1 10:20" has
  // five and is refused, while the lone "+" in "2001-1-1 +" adds no number and leaves a valid
  // three.
  const struct {
    const wchar_t* text;
    bool ok;
    uint16_t y, mo, d, h, mi, s;
  } cases[] = {
      {L"2001-1-1", true, 2001, 1, 1, 0, 0, 0},
      {L"2024-02-29 23:59:58", true, 2024, 2, 29, 23, 59, 58},
      {L"2024-02-29   7:8:9", true, 2024, 2, 29, 7, 8, 9},
      {L"2001-1-1 10:20", false},
      {L"2001-1", false},
      // %hu takes a leading "+"; it must be followed by a digit.
      {L"+2001-1-1", true, 2001, 1, 1, 0, 0, 0},
      {L"2001-+2-+3 +4:+5:+6", true, 2001, 2, 3, 4, 5, 6},
      {L"2001-1-1 +", true, 2001, 1, 1, 0, 0, 0},
      {L"+-2001-1-1", false},
      {L"2001-+ 1-1", false},
      {L"++2001-1-1", false},
      {L"2001--1-1", false},
      {L"2001-1-1 -3:0:0", false},
      {L"65535-1-1", true, 65535, 1, 1, 0, 0, 0},
      {L"65536-1-1", false},
      {L"2001-1-99999999999", false},
      {L"", false},
      {L" 2001-1-1", true, 2001, 1, 1, 0, 0, 0},
  };
  for (const auto& c : cases) {
    uint16_t f[6];
    const bool ok = ParseRecordDateFields(c.text, f);
    std::string name(c.text, c.text + std::wcslen(c.text));
    EXPECT_EQ(ok, c.ok) << name;
    // The fields are compared only after an accepted parse; a refused text makes no promise about
    // them.
    if (ok && c.ok) {
      const uint16_t want[6] = {c.y, c.mo, c.d, c.h, c.mi, c.s};
      EXPECT_EQ(std::memcmp(f, want, sizeof(want)), 0) << name;
    }
  }
  uint16_t f[6];
  EXPECT_FALSE(ParseRecordDateFields(nullptr, f));
}

// Byte 0 of an entry is its type and byte 2 its length, which counts the 4-byte header: 4 + 16 =
// 20 for the digest. A null text adds no entry.
TEST(AuthorizationBlob, EntriesInOrderWithTheirLengths) {
  uint8_t digest[16];
  for (int i = 0; i < 16; ++i) digest[i] = uint8_t(i + 1);
  uint8_t blob[1024];
  size_t n = BuildMachineAuthorizationBlob(blob, sizeof(blob), nullptr, nullptr, nullptr, digest);
  ASSERT_EQ(n, 20u);
  EXPECT_EQ(blob[0], 14);
  EXPECT_EQ(blob[2], 20);
  EXPECT_EQ(std::memcmp(blob + 4, digest, 16), 0);

  n = BuildMachineAuthorizationBlob(blob, sizeof(blob), L"Op", L"2001-1-1", nullptr, digest);
  // Texts are stored as two-byte characters with their terminator: "Op" takes 3 * 2 = 6 bytes and
  // "2001-1-1" takes 9 * 2 = 18.
  ASSERT_EQ(n, size_t((4 + 6) + (4 + 18) + 20));
  EXPECT_EQ(blob[0], 10);
  EXPECT_EQ(blob[2], 10);
  EXPECT_EQ(blob[4], 'O');
  EXPECT_EQ(blob[8], 0);
  EXPECT_EQ(blob[10], 11);
  EXPECT_EQ(blob[12], 22);
  // The digest entry starts after the two text entries, at 10 + 22 = 32.
  EXPECT_EQ(blob[32], 14);

  EXPECT_EQ(BuildMachineAuthorizationBlob(blob, 29, L"Op", nullptr, nullptr, digest), 0u);  // 10 + 20 > 29
  size_t len = 0;
  // An empty text still has its terminator, 4 + 2 = 6 bytes, so 5 is too small and 6 fits exactly.
  EXPECT_FALSE(AppendStringTlv(blob, 5, 10, L"", &len));
  EXPECT_TRUE(AppendStringTlv(blob, 6, 10, L"", &len));
  EXPECT_EQ(len, 6u);
}

// The result is the length with the prefix: "57442D31" decodes to 4 characters, and 7 + 4 = 11. 0
// means the part is left out, -1 that it does not fit.
TEST(Fingerprint, ValueFormsAndSeparators) {
  const struct {
    const char* value;
    int result;
    const char* text;
  } cases[] = {
      {"57442D31", 11, "DISKID:WD-1"},        // hex pairs of printable characters: decoded
      {"57442D3", 14, "DISKID:57442D3"},      // odd length: verbatim
      {"WD-XYZ 12", 16, "DISKID:WD-XYZ 12"},  // no hex digit: verbatim
      {" 1234", 12, "DISKID: 1234"},          // a leading space is printable: verbatim
      {"\x01"
       "ABC",
       0, ""},  // a control character first: left out
      {"", 0, ""},
      {"5744\x01"
       "zz",
       9, "DISKID:WD"},             // decoding stops at a raw control character
      {"0102", 11, "DISKID:0102"},  // decodes to control characters: verbatim
  };
  for (const auto& c : cases) {
    char buffer[64] = {};
    EXPECT_EQ(AppendFingerprintPart("DISKID:", buffer, sizeof(buffer), c.value), c.result) << c.value;
    if (c.result > 0) {
      EXPECT_EQ(std::string(buffer, size_t(c.result)), c.text) << c.value;
    }
  }
  char small[12];
  EXPECT_EQ(AppendFingerprintPart("DISKID:", small, sizeof(small), "WD-XYZ 12"), -1);
  // A part that does not fit leaves an empty string, not a stray prefix.
  EXPECT_EQ(small[0], 0);
  // Decoded, this is 7 + 5 = 12 characters for a 12-byte buffer; an exact fit is refused.
  EXPECT_EQ(AppendFingerprintPart("DISKID:", small, sizeof(small), "5744454647"), -1);

  char mac[32];
  EXPECT_EQ(AppendFingerprintPart("MAC:", mac, sizeof(mac), "414243444546"), 10);
  EXPECT_EQ(std::string(mac, 10), "MAC:ABCDEF");
  // The pair 00 is not printable, so all 12 digits are kept: 4 + 12 = 16.
  EXPECT_EQ(AppendFingerprintPart("MAC:", mac, sizeof(mac), "00155D010203"), 16);

  FingerprintParts all{"GenuineIntel:BFEBFBFF000906EA", "DISKID:WD-1", "MAC:00155D010203"};
  // The separator takes the place of the first character of each later part, hence "|ISKID" and
  // "|AC". Fingerprints are compared as digests, so this form must stay exactly as it is.
  EXPECT_EQ(JoinFingerprint(all), "GenuineIntel:BFEBFBFF000906EA|ISKID:WD-1|AC:00155D010203");
  FingerprintParts noDisk{"AuthenticAMD:1", "", "MAC:ABCDEF"};
  EXPECT_EQ(JoinFingerprint(noDisk), "AuthenticAMD:1|AC:ABCDEF");
  EXPECT_EQ(JoinFingerprint(FingerprintParts{}), "");
}

}  // namespace
