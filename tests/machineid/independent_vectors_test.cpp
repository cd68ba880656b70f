// m and m2 against vectors from a second, separately written model of the derivations (MD5 with
// its second finalisation, the "mid" check half, SHA-1 with the flags byte and the CRC-8 check
// byte), end to end through a made-up machine as well as at each step.
#include <gtest/gtest.h>

#include <string>

#include "machineid/machine_id_m.h"
#include "machineid/machine_id_m2.h"
#include "machineid/mid_digest.h"
#include "tests/common/fake_machine.h"

namespace machineid_test {
namespace {

// Printable bytes 0x21.. in a stride of 7, so every length gives a different text.
std::string Pattern(std::size_t n) {
  std::string s;
  // The stride of 7 shares no factor with 90, so the text repeats itself only after 90 characters;
  // i = 13 gives 91 % 90 = 1 and the byte 0x22. A shorter pattern is a prefix of each longer one,
  // which the check of the cut at 259 relies on.
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>(0x21 + (i * 7) % 90);
  return s;
}

// MD5 padding needs nine bytes, one 0x80 and an eight-byte length. A text of 55 still closes in
// its first block (55 + 9 = 64), while 56 spills into another; 119/120 and 183/184 are the same
// edge one and two blocks later.
TEST(IndependentMDigest, EveryPaddingBoundaryAndTheCutAt259) {
  struct Case {
    std::size_t length;
    const char* digest;
  } cases[] = {
      {0, "5d2735c78b4ad61d0f6b5933aef45e4f"},   {1, "68587e275502059d7732d8b9beababa8"},
      {55, "fdc62f1350b257487b26ff6d2af44a25"},  {56, "d80ddbebf4a42b6afe7cdf579f20d631"},
      {57, "1af7f41a45c413af7d28a67187094d78"},  {63, "5f3a055f9b6ec8718bf78539171d0e1a"},
      {64, "ae7e9d843cffbd6eb250258a294e54d0"},  {65, "002b6508d015f47c01bb122eca902905"},
      {119, "14befbe61ccd66f347a65c93c7de06b2"}, {120, "5b36225e9cd11e1f5861e30729bc8891"},
      {121, "91bc373716866fab0deb108d8f2d5e6a"}, {127, "b530091dacb0634081d8c9990085745e"},
      {128, "d44462d56dfa10e2d0d002a1b6671eed"}, {183, "ade13560fb8f4348e0c69bb2b86a9dac"},
      {184, "223a2c130c61d998796075fe4f95f01d"}, {258, "a423482a0ba429d0b5ec6f41ccd37d8b"},
      {259, "0e7bc7fed24b58e27fb693f4f33b4a85"}, {260, "0e7bc7fed24b58e27fb693f4f33b4a85"},
      {300, "0e7bc7fed24b58e27fb693f4f33b4a85"},
  };
  // Lengths 259, 260 and 300 share one digest and 258 has its own, so character 259 still counts
  // and character 260 does not.
  for (const Case& c : cases) EXPECT_EQ(c.digest, MidMd5Hex(Pattern(c.length))) << c.length;
  // Bytes above 0x7f must enter the digest unchanged. The literal is in two pieces because a hex
  // escape takes every hex digit that follows and would swallow "abc".
  EXPECT_EQ("f6e9d6763fd5cff1e08285ff869a3f45", MidMd5Hex(std::string("\xe9\xff\x80"
                                                                      "abc")));
  // This text is digested in place of a composition when no part of the machine can be read.
  EXPECT_EQ("30908dae359c9665d70190674e7dc5a0", MidMd5Hex(std::string("Mid2Failed")));
}

TEST(IndependentM, CompositionKeepsLeadingBlanksOfTheSerialAndStoresTheCheckHalf) {
  FakeEnv f;
  FakeMachine& m = f.machine;
  m.SetVendor("GenuineIotel");
  m.cpuid[1].edx = 0x0febfbff;
  FakeDevice& disk = m.Device(DrivePath(0));
  Bytes version(24, 0);
  // Bit 0 of byte 3 reports the primary master drive as present.
  version[3] = 0x01;
  disk.On(0x00074080, Answer{true, version});
  disk.On(0x0007C088, Answer{true, IdentifyAnswer("  AB12 CD", "MODEL")});
  AddNetworkCard(m, L"1", L"{X}", "0011223344AA");
  // A single byte cannot be a 64-character cache entry, so the id is computed anew and this value
  // has to turn up in mid_old.
  m.SetRaw(kUpdrift, L"mid", kRegSz, Bytes{'x'});

  // Of "GenuineIntel:0febfbff  AB12 CD0011223344AA".
  EXPECT_EQ("aa28f3b6c62056f051844b59f360e124", ComputeMachineIdM(f.env));
  // The first 32 characters are the id, the last 32 are MidMd5Hex of the id's own text.
  EXPECT_EQ("aa28f3b6c62056f051844b59f360e1241406cd57eb48344688b06aaecf50d951",
            m.AnsiValue(kUpdrift, L"mid"));
  EXPECT_EQ("x", m.AnsiValue(kUpdrift, L"mid_old"));
}

// The IDENTIFY text of an empty serial is a single blank, yet the digest here is that of the CPU
// text alone, so the blank may not reach the composition. No network card is added, and nothing
// stands in for the MAC.
TEST(IndependentM, BlankSerialAddsNothingAndMissingMacIsLeftOut) {
  FakeEnv f;
  FakeMachine& m = f.machine;
  m.SetVendor("GenuineIotel");
  m.cpuid[1].edx = 0x0febfbff;
  FakeDevice& disk = m.Device(DrivePath(0));
  Bytes version(24, 0);
  version[3] = 0x01;
  disk.On(0x00074080, Answer{true, version});
  disk.On(0x0007C088, Answer{true, IdentifyAnswer("", "MODEL")});
  EXPECT_EQ("e77ca2ba6ed2b3ceba3363ea1e29a3a5", ComputeMachineIdM(f.env));  // of "GenuineIntel:0febfbff"
}

TEST(IndependentM2, DerivationRows) {
  const std::string cpu = "GenuineIntel,906ea,Intel(R) Core(TM) i7 CPU";
  // The fallback row repeats these bytes in memory order, 78563412 and then bc9af0de, not in the
  // 12345678-9abc order of a printed GUID.
  const Bytes guid = {0x78, 0x56, 0x34, 0x12, 0xbc, 0x9a, 0xf0, 0xde,
                      0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef};
  struct Case {
    const char* name;
    HardwareParts parts;
    bool elevated;
    bool hasGuid;
    // Forty characters of id, two of flags, two of check byte. Flags 0x0B come out as 2b and 0x01
    // as 21, because a hardware id gets 0x20 added. The fallback id carries 10 in place of the
    // CPU's 08, and the zero id keeps the flags as given.
    const wchar_t* expected;
  } cases[] = {
      {"all parts",
       {"0011223344AA", "S123MODEL X", cpu, 0x0B},
       true,
       false,
       L"c2b7ebdbe195d778f17619d0e3a44a08c26177632b11"},
      {"all parts, not elevated",
       {"0011223344AA", "S123MODEL X", cpu, 0x0B},
       false,
       false,
       L"eeeeeeeee195d778f17619d0e3a44a08c26177632bff"},
      {"MAC alone, not elevated",
       {"0011223344AA", "", "", 0x01},
       false,
       false,
       L"eeeeeeeec2d2bd4d21d9d2459e4a3184c30cbe2721ba"},
      {"disk and CPU",
       {"", "S123MODEL X", cpu, 0x0A},
       true,
       false,
       L"59f9143f4d327cd050f9738781787643948d551f2aaa"},
      {"CPU alone gives the fallback id",
       {"", "", cpu, 0x08},
       false,
       true,
       L"ffffffff78563412bc9af0de0123456789abcdef104f"},
      {"CPU alone without GUID gives the zero id",
       {"", "", cpu, 0x08},
       false,
       false,
       L"000000000000000000000000000000000000000008a7"},
      {"nothing at all", {"", "", "", 0}, true, false, L"00000000000000000000000000000000000000000065"},
  };
  for (const Case& c : cases) {
    FakeMachine machine;
    if (c.hasGuid) machine.guid = guid;
    std::wstring m2;
    DeriveMachineIdM2(machine, c.parts, &m2, c.elevated);
    EXPECT_EQ(c.expected, m2) << c.name;
    // Every derived value passes the cache's validator as REG_SZ of 90 bytes.
    const Bytes stored = WideBytes(m2);
    std::wstring back;
    // The check byte covers narrow characters, so the validator is handed the machine's conversion
    // from the stored UTF-16.
    EXPECT_TRUE(ValidateM2Cache(
        kRegSz, stored.data(), stored.size(),
        [&machine](const std::wstring& w) { return machine.WideToAnsi(w); }, &back))
        << c.name;
    EXPECT_EQ(m2, back) << c.name;
  }
}

TEST(IndependentM2, EndToEndFromTheProbesIntoTheCache) {
  FakeEnv f;
  FakeMachine& m = f.machine;
  m.SetVendor("GenuineIotel", 0x0d);
  m.cpuid[1].eax = 0x906ea;
  // The blanks around the brand have to go: the expected id is that of the "all parts" row, whose
  // CPU text has none at either end.
  m.SetBrand("  Intel(R) Core(TM) i7 CPU  ");
  AddNetworkCard(m, L"1", L"{X}", "0011223344AA");
  AddDisk(m, 0, "S123", "MODEL X");
  m.Key(kUpdrift);  // the key exists; m2 never creates it

  std::wstring m2;
  ComputeMachineIdM2(f.env, &m2);
  EXPECT_EQ(L"c2b7ebdbe195d778f17619d0e3a44a08c26177632b11", m2);
  EXPECT_TRUE(m.sleeps.empty());  // MAC and disk at once: no retry
  const FakeValue* stored = m.Value(kUpdrift, L"m2");
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(kRegSz, stored->type);
  EXPECT_EQ(WideBytes(m2), stored->data);  // 90 bytes, the terminator included
  EXPECT_EQ(nullptr, m.Value(kUpdrift, L"m2_old"));
}

TEST(IndependentM2, DescriptorSerialOfFortyHexDigitsIsSwappedOnlyUpToWindows7) {
  struct Case {
    std::uint32_t minor;  // of Windows 6.x
    const wchar_t* expected;
  } cases[] = {
      {1, L"a494bbb5d66c843903356c94dc42d82b7502f7f72b89"},  // disk "WD-WCC4E1234567ATAWDC WD10EZEX-00BN0"
      {2, L"87b975de9f2da9d10d62fc56e37b61687b269c8b2b13"},  // disk "DWW-CCE4214365 7ATAWDC WD10EZEX-00BN0"
  };
  for (const Case& c : cases) {
    FakeEnv f;
    FakeMachine& m = f.machine;
    m.getVersion.minor = c.minor;
    m.SetVendor("GenuineIotel", 0x0d);
    m.cpuid[1].eax = 0x906ea;
    m.SetBrand("  Intel(R) Core(TM) i7 CPU  ");
    AddNetworkCard(m, L"1", L"{X}", "0011223344AA");
    Descriptor d;
    // Decodes to "DWW-CCE4214365 7" and four blanks. Exchanging the characters of each pair gives
    // "WD-WCC4E1234567", the form expected for 6.1, while 6.2 takes the decoded text as it is.
    d.serial = "4457572D43434534323134333635203720202020";  // the drive's word-swapped serial in hex
    d.vendor = "ATA     ";
    d.product = "WDC WD10EZEX-00BN0  ";
    // Serial and model are empty here, so the disk text comes from the descriptor: serial, vendor
    // and product, each without trailing blanks, joined with no separator.
    AddDisk(m, 0, "", "", d, false);
    std::wstring m2;
    ComputeMachineIdM2(f.env, &m2);
    EXPECT_EQ(c.expected, m2) << "Windows 6." << c.minor;
  }
}

}  // namespace
}  // namespace machineid_test
