// The m2 probes over recorded answers: network cards by bus, medium and address; disks by bus type
// and serial form; the processor text; the true Windows version; the elevation and driver rules.
#include <gtest/gtest.h>

#include "machineid/hardware_probes.h"
#include "machineid/os_version_check.h"
#include "tests/common/fake_machine.h"
#include "util/device_codes.h"

namespace machineid_test {
namespace {

// What a query does with the wireless flag: Wireless sets it to 1, Wired clears it to 0, Unchanged
// leaves it. Rejected drops the card, and AskOlder passes the decision to the older query.
enum class Medium { AskOlder, Wireless, Wired, Unchanged, Rejected };

TEST(NdisMedium, ExtendedAndOlderQueriesFollowTheirTables) {
  // {medium, extended query, older query}
  struct Row {
    std::uint32_t medium;
    Medium ex, older;
  } rows[] = {
      {0, Medium::AskOlder, Medium::Wired},     {1, Medium::Wireless, Medium::Wireless},
      {2, Medium::Rejected, Medium::Rejected},  {3, Medium::Rejected, Medium::Rejected},
      {4, Medium::Rejected, Medium::Wired},     {5, Medium::Rejected, Medium::Wired},
      {6, Medium::Rejected, Medium::Wired},     {7, Medium::Rejected, Medium::Rejected},
      {8, Medium::Rejected, Medium::Rejected},  {9, Medium::Wireless, Medium::Wireless},
      {10, Medium::Rejected, Medium::Rejected}, {11, Medium::Rejected, Medium::Wired},
      {12, Medium::Rejected, Medium::Rejected}, {13, Medium::Rejected, Medium::Wired},
      {14, Medium::Unchanged, Medium::Wired},   {15, Medium::Rejected, Medium::Wired},
      {16, Medium::Rejected, Medium::Rejected}, {17, Medium::Rejected, Medium::Rejected},
      {18, Medium::Rejected, Medium::Rejected}, {19, Medium::Rejected, Medium::Wired},
      {40, Medium::Rejected, Medium::Wired},
  };
  auto run = [](std::optional<std::uint32_t> ex, std::optional<std::uint32_t> older, int startFlag,
                int* flag) {
    // A new machine for each run, holding one card whose queries answer only where a value is
    // given; nullopt stands for a query that fails.
    FakeMachine m;
    AddNetworkCard(m, L"0", L"{C}", "001122334455", ex, older);
    std::string mac;
    *flag = startFlag;
    const bool ok = QueryAdapterMac(m, L"{C}", &mac, flag);
    // The adapter's handle has to be closed on the rejecting paths as well as on success.
    EXPECT_EQ(0, m.openHandles);
    return ok;
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.medium);
    int flag = 0;
    // Both starting values are needed: a flag that ends as 1 after starting as 1 could have been
    // set or merely left alone, and only the run from 0 tells which.
    for (int start : {0, 1}) {
      const bool ok = run(row.medium, std::nullopt, start, &flag);
      switch (row.ex) {
        case Medium::Rejected:
          EXPECT_FALSE(ok);
          break;
        case Medium::Wireless:
          EXPECT_TRUE(ok);
          EXPECT_EQ(1, flag);
          break;
        case Medium::Unchanged:
          EXPECT_TRUE(ok);
          EXPECT_EQ(start, flag);
          break;
        case Medium::AskOlder:  // no older answer: the flag stays
          EXPECT_TRUE(ok);
          EXPECT_EQ(start, flag);
          break;
        // Wired does not occur in the extended column; the extended query sets the flag or leaves
        // it, but does not clear it.
        default:
          break;
      }
      // With no extended answer the older query decides alone. It gives medium 14 as wired and
      // clears the flag, where the extended query leaves the flag as it was.
      const bool okOlder = run(std::nullopt, row.medium, start, &flag);
      EXPECT_EQ(row.older != Medium::Rejected, okOlder);
      if (okOlder) {
        EXPECT_EQ(row.older == Medium::Wireless ? 1 : 0, flag);
      }
    }
    // The two predicates describe the older query's table and not the extended one: medium 4 is
    // rejected by the extended query, yet IsRejectedPhysicalMedium is false for it.
    EXPECT_EQ(row.older == Medium::Rejected, IsRejectedPhysicalMedium(row.medium));
    EXPECT_EQ(row.older == Medium::Wireless, IsWirelessPhysicalMedium(row.medium));
  }
  // The extended answer 0 falls back to the older query.
  int flag = 1;
  // The sum is medium 7, which the older query rejects. The call can fail only if the extended 0
  // really led to the older query, since 0 on its own leaves the card accepted.
  EXPECT_FALSE(run(0u, 5u + 2u /* cable modem's neighbour: phone line */, 0, &flag));
}

struct Card {
  const wchar_t* service;
  const char* mac;
  const wchar_t* busType;  // nullptr: no class entry
  const wchar_t* driverDesc;
  const wchar_t* lowerRange;
  std::optional<std::uint32_t> mediumEx, medium;
};

// Builds a machine from the cards and returns the address chosen, or "none:" followed by what the
// output held. "none:untouched" thus shows that a failed search leaves the caller's string alone.
std::string FirstWay(const std::vector<Card>& cards, bool classKey = true) {
  FakeMachine m;
  int index = 0;
  for (const Card& c : cards) {
    AddNetworkCard(m, std::to_wstring(index), c.service, c.mac, c.mediumEx, c.medium);
    // The class entry carries bus type, description and LowerRange. It is left out for a card
    // without a bus type, and for all cards when the class key itself is to be missing.
    if (c.busType && classKey)
      AddClassEntry(m, L"000" + std::to_wstring(index), c.service, c.busType, c.driverDesc, c.lowerRange);
    ++index;
  }
  std::string mac = "untouched";
  if (!GetMacFromNetworkCardsNdis(m, &mac)) mac = "none:" + mac;
  EXPECT_EQ(0, m.openHandles);
  EXPECT_EQ(0, m.openKeys);
  return mac;
}

TEST(NetworkCardsNdis, PrefersTheLowestWiredPciAddress) {
  // The wired cards have higher addresses than the wireless ones, so a choice by address alone
  // would pick a wireless card and fail.
  const Card wired{L"{W1}", "00AA00000002", L"5", L"Intel Ethernet", L"ethernet", 14u, {}};
  const Card wired2{L"{W2}", "00AA00000001", L"5", L"Realtek", L"ethernet", 14u, {}};
  const Card wifiByDesc{L"{F1}", "000000000001", L"5", L"Intel Wireless-AC", L"ethernet", 14u, {}};
  const Card wifiByRange{L"{F2}", "000000000002", L"5", L"Some card", L"wlan,ethernet", 14u, {}};
  // The same description as {F1}, but medium 14 comes from the older query, which clears the flag
  // that the description had set. The card counts as wired, and its address 3 wins over
  // 00AA00000002.
  const Card wifiOlder14{L"{F3}", "000000000003", L"5", L"Intel Wireless-AC", L"ethernet", {}, 14u};
  // Has the lowest address of all but sits on bus type 1, so it can win only when no class key
  // exists to tell the bus.
  const Card usb{L"{U}", "000000000000", L"1", L"USB Ethernet", L"ethernet", 14u, {}};
  const Card dsl{L"{D}", "000000000000", L"5", L"DSL", L"ethernet", 5u, {}};
  const Card dslOlder{L"{D2}", "000000000009", L"5", L"DSL", L"ethernet", {}, 5u};
  struct Case {
    const char* name;
    std::vector<Card> cards;
    bool classKey;
    std::string expected;
  } cases[] = {
      {"wired beats a lower wireless address", {wifiByDesc, wired}, true, "00AA00000002"},
      {"lower of two wired", {wired, wired2}, true, "00AA00000001"},
      {"wireless by LowerRange", {wifiByRange}, true, "000000000002"},
      {"DriverDesc Wireless with older medium 14 is wired", {wired, wifiOlder14}, true, "000000000003"},
      {"lowest wireless when no wired", {wifiByRange, wifiByDesc}, true, "000000000001"},
      {"non-PCI bus skipped", {usb, wired}, true, "00AA00000002"},
      {"extended medium DSL rejected", {dsl}, true, "none:untouched"},
      {"older medium DSL accepted as wired", {wifiByDesc, dslOlder}, true, "000000000009"},
      {"no class key: every card counts", {usb}, false, "000000000000"},
      {"no class entry for the card: skipped",
       {{L"{X}", "000000000007", nullptr, L"", L"", 14u, {}}, wired},
       true,
       "00AA00000002"},
  };
  for (const Case& c : cases) {
    // An unrelated entry makes the class key exist even when no card has one.
    std::vector<Card> cards = c.cards;
    // This extra card is itself on bus type 1 and therefore skipped, so its address cannot become
    // the result.
    if (c.classKey) cards.push_back({L"{OTHER}", "FFFFFFFFFFFF", L"1", L"", L"", 14u, {}});
    EXPECT_EQ(c.expected, FirstWay(cards, c.classKey)) << c.name;
  }
}

TEST(AdaptersInfo, ChoosesAmongPciAdaptersWiredFirst) {
  // Six address bytes are copied whatever length is recorded, so a case can claim a length of 8 to
  // have the adapter skipped.
  auto adapter = [](const char* name, const char* desc, std::uint32_t type, const std::string& mac,
                    std::uint32_t length = 6) {
    AdapterRecord r;
    r.adapterName = name;
    r.description = desc;
    r.type = type;
    r.addressLength = length;
    const Bytes b = MacBytes(mac);
    std::memcpy(r.address, b.data(), 6);
    return r;
  };
  struct Case {
    const char* name;
    std::vector<AdapterRecord> records;
    std::string expected;
  } cases[] = {
      {"wired displaces wireless",
       {adapter("{P1}", "Wireless LAN", 6, "000000000001"), adapter("{P2}", "Gigabit", 6, "00AA00000000")},
       "00AA00000000"},
      {"Wi-Fi with a hyphen is wired",
       {adapter("{P1}", "Intel Wi-Fi 6", 6, "00AA00000003"), adapter("{P2}", "Gigabit", 6, "00AA00000004")},
       "00AA00000003"},
      {"wifi in any case is wireless",
       {adapter("{P1}", "Intel WIFI 6", 6, "000000000003"), adapter("{P2}", "Gigabit", 6, "00AA00000004")},
       "00AA00000004"},
      {"type 71 is wireless",
       {adapter("{P1}", "x", 71, "000000000001"), adapter("{P2}", "x", 71, "000000000000")},
       "000000000000"},
      {"other types and lengths skipped",
       {adapter("{P1}", "x", 23, "000000000001"), adapter("{P2}", "x", 6, "000000000002", 8)},
       ""},
      {"non-PCI adapter ignored",
       {adapter("{USB}", "Gigabit", 6, "000000000000"), adapter("{p1}", "Gigabit", 6, "00AA00000009")},
       "00AA00000009"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    AddClassEntry(m, L"0000", L"{P1}", L"5");
    // Bus types are text read as a decimal number: leading blanks and a plus sign are accepted and
    // reading stops at the x, so this is 5 like the entry above.
    AddClassEntry(m, L"0001", L"{P2}", L" +5x");
    // Bus type 7 is not PCI, so this adapter loses in spite of its lower address. The {p1} listed
    // beside it must match the entry {P1} without regard to case.
    AddClassEntry(m, L"0002", L"{USB}", L"7");
    m.adapters = c.records;
    // Filled beforehand to show that a search without a result empties the string. This differs
    // from the network card search above, which leaves it untouched.
    std::string mac = "junk";
    EXPECT_EQ(!c.expected.empty(), GetMacFromAdaptersInfo(m, &mac)) << c.name;
    EXPECT_EQ(c.expected, mac) << c.name;
  }
  FakeMachine noClass;
  std::string mac;
  EXPECT_FALSE(GetMacFromAdaptersInfo(noClass, &mac));
}

TEST(RegistryStrings, OnlyTerminatedEvenSizedStringsCount) {
  struct Case {
    const char* name;
    std::uint32_t type;
    Bytes data;
    bool ok;
    std::wstring text;
  } cases[] = {
      {"REG_SZ", kRegSz, WideBytes(L"5"), true, L"5"},
      {"REG_EXPAND_SZ", kRegExpandSz, WideBytes(L"abc"), true, L"abc"},
      {"empty value", kRegSz, Bytes(), true, L""},
      {"odd size", kRegSz, Bytes{'5', 0, 0}, false, L""},
      {"unterminated", kRegSz, WideBytes(L"5", false), false, L""},
      {"REG_DWORD", kRegDword, Bytes{5, 0, 0, 0}, false, L""},
      {"longer than 520 bytes", kRegSz, WideBytes(std::wstring(260, L'a')), false, L""},
      {"520 bytes", kRegSz, WideBytes(std::wstring(259, L'a')), true, std::wstring(259, L'a')},
  };
  // The limit of 520 bytes includes the terminator: 259 characters take 259 * 2 + 2 = 520 and
  // pass, 260 take 522 and do not. A value with no data at all is a valid empty string, although
  // it has no terminator.
  for (const Case& c : cases) {
    std::wstring text;
    EXPECT_EQ(c.ok, ParseRegistryString(c.type, c.data.data(), c.data.size(), &text)) << c.name;
    if (c.ok) {
      EXPECT_EQ(c.text, text) << c.name;
    }
  }
  // Leading blanks and a sign are accepted and the first character that is no digit ends the
  // number; with no digit at the start the value is 0.
  EXPECT_EQ(5, DecimalValue(L"  +5x"));
  EXPECT_EQ(-5, DecimalValue(L"-5"));
  EXPECT_EQ(0, DecimalValue(L"x5"));
}

TEST(AtaStrings, FixAtaStringMovesLeadingBlanksAndSwapsPairs) {
  // In "  2143" the two blanks go to the end, giving "2143  ", and then the characters of each
  // pair change places, giving "1234  ". One leading blank before five characters, or an odd
  // length, leaves the text as it is.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"  2143", "1234  "}, {"2143", "1234"}, {" 21436", " 21436"},
      {"abc", "abc"},       {"a", "a"},       {"    ", "    "},
  };
  for (const Case& c : cases) {
    Bytes b(c.in.begin(), c.in.end());
    FixAtaString(b.data(), b.size());
    EXPECT_EQ(c.out, std::string(b.begin(), b.end())) << c.in;
  }
}

TEST(DescriptorSerial, NormalisesHexLengthAndPairOrder) {
  // The literal has 42 digits; the first 40 decode to 20 characters, starting 57 58 44 2d for
  // "WXD-". For Windows 7 the decoded pairs are then swapped: "WX" becomes "XW" and "D-" becomes
  // "-D".
  const std::string hex40 = "5758442d5743433445313233343536373839303132";  // cut to 40 digits below
  // Only 40 characters that are all hex digits are decoded: one Z, or a length of 39, keeps the
  // text as it is. Lengths of 3 and 41 are refused, while 4 is accepted.
  struct Case {
    std::string serial;
    bool win7;
    std::string expected;  // "<none>": the disk text is left alone
  } cases[] = {
      {hex40.substr(0, 40), false, "WXD-WCC4E12345678901"},
      {hex40.substr(0, 40), true, "XW-DCW4C1E3254769810"},
      {"5758442d57434334453132333435363738393Z31", false, "5758442d57434334453132333435363738393Z31"},
      {std::string(39, 'A'), false, std::string(39, 'A')},
      {std::string(41, 'A'), false, "<none>"},
      {"ABC", false, "<none>"},
      {"  WD-X1  ", false, "WD-X1"},
      {"BADC", true, "ABCD"},
  };
  for (const Case& c : cases) {
    // A marker that no serial produces, so a refused serial can be told from one that was written
    // as empty text.
    std::string disk = "<none>";
    NormalizeDescriptorSerial(c.serial, &disk, c.win7);
    EXPECT_EQ(c.expected, disk) << c.serial << " win7 " << c.win7;
  }
}

TEST(DiskTextM2, SkipsRemovableAndOtherBusesAndPrefersSmart) {
  FakeEnv f;
  FakeMachine& m = f.machine;
  // The first two disks have serials that would serve, so the result shows that they are passed
  // over for their bus type 7 and their removable flag and not for lack of an answer.
  AddDisk(m, 0, "USBSERIAL", "USB", Descriptor{0, 7, {}, {}, std::string("USBSERIAL")});
  AddDisk(m, 1, "REMOVABLE", "R", Descriptor{1, 11, {}, {}, std::string("REMOVABLE")});
  AddDisk(m, 2, "  WD-WCC4E1234567 ", "WDC WD10EZEX", Descriptor{0, 11, {}, {}, std::string("OTHER")});
  std::string disk;
  EXPECT_TRUE(GetDiskTextM2(f.env, &disk));
  // The serial without its outer blanks, followed directly by the model. "OTHER" from the
  // descriptor must not appear, because the SMART answer already gave a serial.
  EXPECT_EQ("WD-WCC4E1234567WDC WD10EZEX", disk);
  EXPECT_EQ(0, m.openHandles);
}

TEST(DiskTextM2, BusTypesThatAreSkipped) {
  for (std::uint32_t bus = 0; bus < 20; ++bus) {
    const bool skipped = bus == 1 || bus == 4 || bus == 7 || bus == 10 || bus == 14 || bus == 15;
    const Bytes answer = DescriptorAnswer(Descriptor{0, bus, {}, {}, std::string("SERIAL")});
    EXPECT_EQ(skipped, IsDescriptorSkipped(answer.data(), answer.size())) << bus;
  }
  const Bytes removable = DescriptorAnswer(Descriptor{1, 11, {}, {}, std::string("SERIAL")});
  EXPECT_TRUE(IsDescriptorSkipped(removable.data(), removable.size()));
  EXPECT_FALSE(IsDescriptorSkipped(removable.data(), 10));  // the flag lies past the answer
}

TEST(DiskTextM2, DescriptorWayWhenSmartGivesNoSerial) {
  // The expected text is the serial, then vendor and product with their outer blanks removed and
  // one blank between them; without a vendor the product follows the serial directly. Pairs are
  // swapped before version 6.2: "BADC" becomes "ABCD" on 6.1 and 5.1.
  struct Case {
    const char* name;
    std::uint32_t major, minor;
    Descriptor d;
    std::string expected;
  } cases[] = {
      {"Windows 8 keeps the order", 6, 2,
       Descriptor{0, 11, std::string(" ATA "), std::string(" ST1000 "), std::string("BADC")},
       "BADCATA ST1000"},
      {"Windows 7 swaps pairs", 6, 1, Descriptor{0, 11, {}, std::string("ST1000"), std::string("BADC")},
       "ABCDST1000"},
      {"XP swaps pairs", 5, 1, Descriptor{0, 0, {}, {}, std::string("BADC")}, "ABCD"},
      {"too short: next drive", 10, 0, Descriptor{0, 11, {}, {}, std::string("ABC")}, "NEXT"},
      {"41 characters: next drive", 10, 0, Descriptor{0, 11, {}, {}, std::string(41, 'A')}, "NEXT"},
  };
  for (const Case& c : cases) {
    FakeEnv f;
    f.machine.getVersion.major = c.major;
    f.machine.getVersion.minor = c.minor;
    AddDisk(f.machine, 0, "", "MODEL", c.d);  // SMART answers, but with a blank serial
    // A second disk that answers with a serial. "NEXT" as the result shows that a refused
    // descriptor serial moves the search on instead of ending it.
    AddDisk(f.machine, 1, "NEXT", "", Descriptor(), true);
    std::string disk;
    EXPECT_TRUE(GetDiskTextM2(f.env, &disk)) << c.name;
    EXPECT_EQ(c.expected, disk) << c.name;
  }
  // Offsets past the descriptor's own size make it invalid.
  Bytes answer = DescriptorAnswer(Descriptor{0, 11, {}, {}, std::string("SERIAL")});
  // Byte 4 is the low byte of the descriptor's size field. At 20 the serial's offset lies beyond
  // the stated size, although the buffer still holds the text.
  answer[4] = 20;
  EXPECT_FALSE(IsDescriptorValid(answer.data(), answer.size()));
  EXPECT_EQ("", DiskTextFromDescriptor(answer.data(), answer.size(), false));
}

TEST(CpuTextM2, VendorSignatureAndTrimmedBrandOnce) {
  FakeEnv f;
  // The vendor text is misspelt on purpose: the result must carry "GenuineIntel" in its place.
  f.machine.SetVendor("GenuineIotel", 0x16);
  // The signature is printed in lower-case hex without leading zeros.
  f.machine.cpuid[1].eax = 0x306c3;
  f.machine.SetBrand("   Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz   ");
  std::string cpu;
  GetCpuTextM2(f.env, &cpu);
  EXPECT_EQ("GenuineIntel,306c3,Intel(R) Core(TM) i5-4590 CPU @ 3.30GHz", cpu);
  // The text is kept in the environment after the first call, so the second one must not execute
  // cpuid again.
  const int calls = f.machine.cpuidCalls;
  GetCpuTextM2(f.env, &cpu);
  EXPECT_EQ(calls, f.machine.cpuidCalls);

  // Needs its own environment, since the first one would return its kept text. Without a brand the
  // second comma stays, and the old contents of cpu are replaced, not appended to.
  FakeEnv noBrand;
  noBrand.machine.SetVendor("AuthenticAMD", 0);
  GetCpuTextM2(noBrand.env, &cpu);
  EXPECT_EQ("AuthenticAMD,0,", cpu);
}

TEST(TrueOsVersion, LargestOfTheSourcesWins) {
  // A file version packs four 16-bit parts from the top: major at bit 48, minor at 32, build at
  // 16. The Windows 7 value has build 7602 where RtlGetVersion says 7601, so a replacement by an
  // equal version would show.
  const std::uint64_t win10File = (10ull << 48) | (0ull << 32) | (19045ull << 16);
  const std::uint64_t win7File = (6ull << 48) | (1ull << 32) | (7602ull << 16);
  struct Case {
    const char* name;
    std::uint32_t reportedMajor, reportedMinor;
    bool wow64;
    std::optional<std::uint32_t> rtlMajor, rtlMinor;
    std::optional<std::uint64_t> file;
    std::uint32_t major, minor, build;
    int fromFile;
    const wchar_t* kernelPath;  // nullptr: the kernel file is not asked
  } cases[] = {
      {"64-bit XP keeps its answer", 5, 2, true, 10u, 0u, win10File, 5, 2, 3790, 0, nullptr},
      {"RtlGetVersion lifts a lowered answer",
       6,
       2,
       false,
       10u,
       0u,
       {},
       10,
       0,
       19045,
       0,
       L"C:\\windows\\System32\\ntoskrnl.exe"},
      {"kernel file lifts it further", 6, 2, true, 6u, 3u, win10File, 10, 0, 19045, 1,
       L"C:\\windows\\SysNative\\ntoskrnl.exe"},
      {"equal measures never replace", 6, 0, false, 6u, 1u, win7File, 6, 1, 7601, 0,
       L"C:\\windows\\System32\\ntoskrnl.exe"},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    m.getVersion.major = c.reportedMajor;
    m.getVersion.minor = c.reportedMinor;
    // The reported build differs from those of the other sources, so the build in the result tells
    // which source won. 9200 is expected nowhere, as RtlGetVersion or the file lifts each answer
    // that starts at 6.
    m.getVersion.build = c.reportedMajor == 5 ? 3790 : 9200;
    m.getVersion.servicePackMajor = 3;
    m.wow64 = c.wow64;
    if (c.rtlMajor) {
      OsVersionRecord r;
      r.major = *c.rtlMajor;
      r.minor = *c.rtlMinor;
      r.build = c.rtlMajor == 10u ? 19045 : 7601;
      r.servicePackMajor = 1;
      m.rtlVersion = r;
    }
    if (c.file) {
      // Both paths give the same version, so the result cannot reveal which was read; the list of
      // files asked is checked for that. A 32-bit process on 64-bit Windows must use SysNative,
      // because its System32 is redirected.
      m.fileVersions[L"c:\\windows\\system32\\ntoskrnl.exe"] = *c.file;
      m.fileVersions[L"c:\\windows\\sysnative\\ntoskrnl.exe"] = *c.file;
    }
    COSVersionCheck check(m);
    EXPECT_EQ(c.major, check.version().major) << c.name;
    EXPECT_EQ(c.minor, check.version().minor) << c.name;
    EXPECT_EQ(c.build, check.version().build) << c.name;
    EXPECT_EQ(c.fromFile, check.fromFile()) << c.name;
    if (c.kernelPath) {
      EXPECT_EQ(std::vector<std::wstring>{c.kernelPath}, m.versionFilesAsked) << c.name;
    } else {
      EXPECT_TRUE(m.versionFilesAsked.empty()) << c.name;
      // For the 5.2 answer neither further source may be consulted, although both would have
      // reported version 10.
      EXPECT_FALSE(m.rtlAsked) << c.name;
    }
    if (c.fromFile == 1) {
      // The reported record has service pack 3 and RtlGetVersion's has 1, so 1 shows that the file
      // replaced the version numbers but not the service pack.
      EXPECT_EQ(1, check.version().servicePackMajor) << "service pack of RtlGetVersion's record";
    }
  }
}

TEST(Elevation, XpIsElevatedWithoutTheTokenAndAnUnreadableTokenChangesNothing) {
  struct Case {
    std::uint32_t major;
    std::optional<std::uint32_t> token;
    bool answered, elevated;
  } cases[] = {{5, std::nullopt, true, true},
               {6, 0u, true, false},
               {6, 1u, true, true},
               {10, std::nullopt, false, true}};
  for (const Case& c : cases) {
    FakeEnv f;
    f.machine.getVersion.major = c.major;
    f.machine.tokenElevated = c.token;
    // Starts as true so that the case without a token can show the value being left alone: the
    // call reports no answer and elevated is still true. For a token of 0 it has to be changed to
    // false.
    bool elevated = true;
    EXPECT_EQ(c.answered, IsProcessElevated(f.env, &elevated)) << c.major;
    EXPECT_EQ(c.elevated, elevated) << c.major;
  }
}

TEST(SelfProtection, MissingDriverGivesTheDefaultAndAnAnswerIsReturned) {
  struct Case {
    const char* name;
    std::optional<Answer> driver;
    int defaultAnswer;
    // A default is reduced to 0 or 1, so 7 becomes 1, but a driver's own answer of 7 is returned
    // as it is.
    std::uint32_t expected;
  } cases[] = {
      {"absent, default 1", std::nullopt, 1, 1},
      {"absent, default 0", std::nullopt, 0, 0},
      {"absent, default 7 normalised", std::nullopt, 7, 1},
      {"answers 0", Answer{true, U32(0)}, 1, 0},
      {"answers 7", Answer{true, U32(7)}, 0, 7},
      {"request fails", Answer{false, {}}, 1, 1},
      {"answer shorter than 4 bytes", Answer{true, Bytes{0, 0}}, 1, 1},
  };
  for (const Case& c : cases) {
    FakeMachine m;
    // The device is added only when the case has an answer; otherwise opening it fails. A failed
    // request and an answer of 2 bytes must lead to the default just as a missing device does.
    if (c.driver) m.Device(L"\\\\.\\TavrinSelfProtection").On(IOCTL_SELFPROTECTION_QUERY, *c.driver);
    EXPECT_EQ(c.expected, QuerySelfProtection(m, 4242, c.defaultAnswer)) << c.name;
    // The device handle has to be closed after a failed or short answer too.
    EXPECT_EQ(0, m.openHandles);
  }
}

}  // namespace
}  // namespace machineid_test
