// Machine identifier m2: check byte, derivation, the "m2" cache and the policy that decides when it
// is trusted.
#include <gtest/gtest.h>

#include <cstring>

#include "machineid/ascii_text.h"
#include "machineid/machine_id_m2.h"
#include "tests/common/fake_machine.h"
#include "vectors.inc"

namespace machineid_test {
namespace {

// The bytes rise by one, so a fallback id that reorders or drops a byte no longer reads 101112 and
// so on up to 1f.
const std::vector<std::uint8_t> kGuid = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                         0x18, 0x19, 0x1a, 0x1b, 0x1c, 0x1d, 0x1e, 0x1f};

// 0xA1 is the usual check value of this CRC for "123456789". Empty text gives 0 because the
// register starts at 0 and nothing is added at the end, and "a" is a single step from that start.
TEST(M2CheckByte, IsCrc8Maxim) {
  EXPECT_EQ(0xA1, CheckByte(std::string("123456789")));
  EXPECT_EQ(0x00, CheckByte(std::string()));
  EXPECT_EQ(Crc8Step(0, 'a'), CheckByte(std::string("a")));
}

TEST(M2Derivation, AgreesWithIndependentlyComputedVectors) {
  struct Case {
    const char* mac;
    const char* disk;
    const char* cpu;
    std::uint32_t flags;
    bool elevated;
    bool hasGuid;
    const wchar_t* expected;
  } cases[] = {M2_VECTORS};
  for (const Case& c : cases) {
    FakeMachine machine;
    // Without a GUID there is nothing to build a fallback id from, and a row with neither MAC nor
    // disk ends in the zero id.
    if (c.hasGuid) machine.guid = kGuid;
    HardwareParts parts{c.mac, c.disk, c.cpu, c.flags};
    std::wstring m2;
    const bool hardware = DeriveMachineIdM2(machine, parts, &m2, c.elevated);
    EXPECT_EQ(c.expected, m2) << c.mac << "/" << c.disk << "/" << c.cpu << " flags " << c.flags;
    // The return value tells whether the id rests on a MAC or a disk, the two low flag bits. A CPU
    // alone has flags 0x08, and 8 & 3 is 0, so it counts as no hardware.
    EXPECT_EQ((c.flags & 3) != 0, hardware);
    EXPECT_EQ(44u, m2.size());
  }
}

TEST(M2Derivation, NotElevatedKeepsTheDigestAfterTheEighthCharacter) {
  FakeMachine machine;
  HardwareParts parts{"001122AABBCC", "DISK", "", MID2_PART_MAC | MID2_PART_DISK};
  std::wstring elevated, plain;
  DeriveMachineIdM2(machine, parts, &elevated, true);
  DeriveMachineIdM2(machine, parts, &plain, false);
  EXPECT_EQ(L"eeeeeeee", plain.substr(0, 8));
  // The 34 characters are 32 digest digits and two of flags. The last two characters are left out
  // because the check byte also covers the first eight, which differ with elevation.
  EXPECT_EQ(elevated.substr(8, 34), plain.substr(8, 34));  // same digest tail and flags
  // MAC 0x01 and disk 0x02 with the hardware bit 0x20 make 23.
  EXPECT_EQ(L"23", plain.substr(40, 2));
}

// Completes a forty-character id to a text that passes validation, whatever its digits, so that a
// test can cache an id that no hardware would give.
std::wstring ValidM2(const std::string& id40, std::uint8_t flags) {
  char tail[8];
  std::snprintf(tail, sizeof tail, "%02x", flags);
  // The flags must be copied out of tail here, because the next line reuses it for the check byte.
  // That byte is taken over all 42 characters of id and flags.
  const std::string body = id40 + tail;
  std::snprintf(tail, sizeof tail, "%02x", CheckByte(body));
  return Widen(body + tail);
}

TEST(M2Cache, AcceptsOnlyTerminatedStringsOf44CharactersWithTheirCheckByte) {
  const std::wstring good = ValidM2("5f6662b138e8738535b9f3d1554261ace8e902ff", 0x2b);
  // The check byte covers the text's bytes, so only its own digits may change case.
  std::wstring upperCheck = good;
  for (std::size_t i = 42; i < 44; ++i) upperCheck[i] = static_cast<wchar_t>(std::towupper(upperCheck[i]));
  std::wstring upperText = good;
  for (auto& c : upperText) c = static_cast<wchar_t>(std::towupper(c));
  std::wstring badCheck = good;
  // Picks a digit that must differ from the present one: 0 becomes 1, and everything else becomes
  // 0.
  badCheck[43] = badCheck[43] == L'0' ? L'1' : L'0';
  Bytes noTerminator = WideBytes(good, false);
  Bytes shortText = WideBytes(good.substr(0, 20));
  // Twenty characters and a terminator take 42 bytes. The padding gives the right size and a zero
  // at the very end, so only the early end of the text is left as a reason to reject it.
  shortText.resize(90, 0);
  struct Case {
    const char* name;
    std::uint32_t type;
    // The size alone does not decide: the row with an extra digit also has 90 bytes, 45 characters
    // of two bytes, but its last character is not zero.
    Bytes data;
    bool valid;
  } cases[] = {
      {"REG_SZ, 90 bytes", kRegSz, WideBytes(good), true},
      {"REG_EXPAND_SZ, 90 bytes", kRegExpandSz, WideBytes(good), true},
      {"upper-case check digits", kRegSz, WideBytes(upperCheck), true},
      {"upper-case identifier, check of the lower-case one", kRegSz, WideBytes(upperText), false},
      {"88 bytes, terminator not counted", kRegSz, noTerminator, false},
      {"REG_BINARY", kRegBinary, WideBytes(good), false},
      {"wrong check byte", kRegSz, WideBytes(badCheck), false},
      {"odd size", kRegSz, Bytes(89, 0x30), false},
      {"no terminator at the end", kRegSz, WideBytes(good + L"0", false), false},
      {"terminator early, zero-padded", kRegSz, shortText, false},
      {"empty", kRegSz, Bytes(), false},
  };
  FakeMachine ansi;
  for (const Case& c : cases) {
    std::wstring value;
    EXPECT_EQ(c.valid, ValidateM2Cache(
                           c.type, c.data.data(), c.data.size(),
                           [&](const std::wstring& w) { return ansi.WideToAnsi(w); }, &value))
        << c.name;
    // The text is compared for accepted rows only; what a rejected one leaves in value is not laid
    // down here.
    if (c.valid) {
      EXPECT_EQ(Utf16Text(c.data.data(), c.data.size()), value) << c.name;
    }
  }
}

TEST(M2Cache, ReadRejectsValuesOverAHundredBytesAndTellsFallbackIds) {
  FakeMachine m;
  // The marker is in upper case here and in lower case in the policy table below; both must be
  // taken for a fallback id.
  const std::wstring fallback = ValidM2("FFFFFFFF101112131415161718191a1b1c1d1e1f", 0x10);
  m.SetString(kUpdrift, L"m2", fallback);
  std::wstring cached;
  bool isFallback = false;
  EXPECT_TRUE(ReadMachineIdM2Cache(m, &cached, &isFallback));
  EXPECT_TRUE(isFallback);
  EXPECT_EQ(fallback, cached);
  m.SetRaw(kUpdrift, L"m2", kRegSz, Bytes(102, 0x30));
  EXPECT_FALSE(ReadMachineIdM2Cache(m, &cached, &isFallback));
  // The key has to be closed after the accepted read and after the rejected one.
  EXPECT_EQ(0, m.openKeys);
}

TEST(M2Cache, WriteNeedsTheKeyAndKeepsADifferentPreviousValue) {
  FakeMachine m;
  EXPECT_FALSE(WriteMachineIdM2Cache(m, L"new", L"old"));  // the key is never created here
  EXPECT_EQ(nullptr, m.Key(kUpdrift, false));
  m.Key(kUpdrift);
  EXPECT_TRUE(WriteMachineIdM2Cache(m, L"abc", L"ABC"));  // same ignoring case: no m2_old
  EXPECT_EQ(nullptr, m.Value(kUpdrift, L"m2_old"));
  // Three characters and the terminator, two bytes each.
  EXPECT_EQ(8u, m.Value(kUpdrift, L"m2")->data.size());
  EXPECT_TRUE(WriteMachineIdM2Cache(m, L"new", L"old"));
  // The registry held "abc" just before this write, so the value kept in m2_old is the one the
  // caller passed as the previous id, not one read again from the key.
  EXPECT_EQ(L"old", m.WideValue(kUpdrift, L"m2_old"));
  EXPECT_EQ(L"new", m.WideValue(kUpdrift, L"m2"));
}

// ---- the policy, row by row

enum class Cache { None, NoKey, Hardware, HardwareUpper, Fallback, Other };
enum class Driver { Absent, Zero, One };
// Bits, so that a row can name both parts at once; HardwareId translates them into the MID2_PART
// flags.
enum Parts : std::uint32_t { kNone = 0, kMacPart = 1, kDisk = 2, kBoth = 3 };
enum class Result { Cached, Derived, Fallback, Zero };

// AddParts plants these texts in the fake machine and HardwareId derives the expected ids from
// them, so both sides must go on using the same constants.
const std::string kMacText = "001122AABBCC";
const std::string kDiskSerial = "WD-WCC4E1234567";
const std::string kDiskModel = "WDC WD10EZEX";

struct PolicyRow {
  const char* name;
  Cache cache;
  bool elevated;
  Driver driver;
  std::uint32_t first;   // parts present at the first collection
  // AddParts can only add, so this has to include every part named in first; nothing disappears
  // during the pause.
  std::uint32_t second;  // parts present after the 500 ms pause
  bool probes;           // any hardware was asked
  bool retry;
  Result result;
  // Stays 0 in rows whose result is not a derived id.
  std::uint32_t resultParts;  // of a derived id
  bool written;
  bool oldWritten;
};

// Uses DeriveMachineIdM2 itself for the expected id. The policy table therefore checks which parts
// are used and when, while the derivation is held to fixed vectors in the tests above.
std::wstring HardwareId(std::uint32_t parts, bool elevated, FakeMachine& cpuSource) {
  FakeMachine machine;
  HardwareParts hp;
  // The comma joins both assignments into one statement, so the flag is set only together with its
  // text.
  if (parts & kMacPart) hp.mac = kMacText, hp.flags |= MID2_PART_MAC;
  if (parts & kDisk) hp.disk = kDiskSerial + kDiskModel, hp.flags |= MID2_PART_DISK;
  // Not tied to parts, because the CPU answers in every row. The text must match the vendor,
  // signature and brand that the policy test sets on its machine, or no derived row can agree.
  hp.cpu = "GenuineIntel,306c3,Intel(R) Core(TM) i5", hp.flags |= MID2_PART_CPU;
  std::wstring out;
  DeriveMachineIdM2(machine, hp, &out, elevated);
  return out;
}

// Runs before the computation and again during the pause, so a part that is already there is
// skipped and not added twice.
void AddParts(FakeMachine& m, std::uint32_t parts) {
  if ((parts & kMacPart) && !m.Value(std::wstring(kCardsKey) + L"\\0", L"ServiceName"))
    AddNetworkCard(m, L"0", L"{CARD}", kMacText);
  // The lookup lowers the path because devices is keyed by lower-case paths.
  if ((parts & kDisk) && m.devices.count(Lower(DrivePath(0))) == 0) AddDisk(m, 0, kDiskSerial, kDiskModel);
}

TEST(M2Policy, EachRowProbesRetriesAndWritesAsDecided) {
  // In these rows a valid cache is returned unprobed if the process is not elevated or the driver
  // answers 0; an absent driver counts like an answer of 1. Otherwise the hardware is asked, and
  // asked again after a pause unless both parts were found or a cached fallback id meets neither
  // part. A derived id that differs replaces the cache if the key exists.
  const PolicyRow rows[] = {
      {"valid cache, not elevated", Cache::Other, false, Driver::One, kBoth, kBoth, false, false,
       Result::Cached, 0, false, false},
      {"valid cache, driver answers 0", Cache::Other, true, Driver::Zero, kBoth, kBoth, false, false,
       Result::Cached, 0, false, false},
      {"cached fallback kept without MAC or disk", Cache::Fallback, true, Driver::Absent, kNone, kNone, true,
       false, Result::Cached, 0, false, false},
      {"cached hardware id, nothing found", Cache::Other, true, Driver::One, kNone, kNone, true, true,
       Result::Fallback, 0, true, true},
      {"cached hardware id, disk found on retry", Cache::Other, true, Driver::Absent, kNone, kDisk, true,
       true, Result::Derived, kDisk, true, true},
      {"derived equals cache ignoring case", Cache::HardwareUpper, true, Driver::Absent, kBoth, kBoth, true,
       false, Result::Derived, kBoth, false, false},
      {"derived equals cache", Cache::Hardware, true, Driver::One, kBoth, kBoth, true, false, Result::Derived,
       kBoth, false, false},
      {"derived differs, retry finds no more", Cache::Other, true, Driver::One, kMacPart, kMacPart, true,
       true, Result::Derived, kMacPart, true, true},
      {"derived differs, retry finds the disk", Cache::Other, true, Driver::One, kMacPart, kBoth, true, true,
       Result::Derived, kBoth, true, true},
      {"derived differs, both found at once", Cache::Other, true, Driver::Absent, kBoth, kBoth, true, false,
       Result::Derived, kBoth, true, true},
      {"cached fallback replaced once MAC is found", Cache::Fallback, true, Driver::Absent, kMacPart,
       kMacPart, true, true, Result::Derived, kMacPart, true, true},
      {"no cache, both found", Cache::None, true, Driver::Zero, kBoth, kBoth, true, false, Result::Derived,
       kBoth, true, false},
      {"no cache, not elevated", Cache::None, false, Driver::Zero, kBoth, kBoth, true, false, Result::Derived,
       kBoth, true, false},
      {"no cache, disk only", Cache::None, true, Driver::One, kDisk, kDisk, true, true, Result::Derived,
       kDisk, true, false},
      {"no cache, nothing, no GUID", Cache::None, true, Driver::Absent, kNone, kNone, true, true,
       Result::Zero, 0, true, false},
      {"no key: computed, never stored", Cache::NoKey, true, Driver::Absent, kBoth, kBoth, true, false,
       Result::Derived, kBoth, false, false},
  };
  for (const PolicyRow& row : rows) {
    SCOPED_TRACE(row.name);
    FakeEnv f;
    FakeMachine& m = f.machine;
    m.SetVendor("GenuineIntel");
    m.cpuid[0].eax = 1;
    m.cpuid[1].eax = 0x306c3;
    m.SetBrand("Intel(R) Core(TM) i5");
    m.tokenElevated = row.elevated ? 1u : 0u;
    if (row.driver != Driver::Absent)
      m.Device(L"\\\\.\\TavrinSelfProtection")
          .On(0x0022204C, Answer{true, U32(row.driver == Driver::One ? 1 : 0)});
    // The GUID is present only where the result is made from it. The row that keeps a cached
    // fallback id goes without, so that id can only have come from the cache.
    if (row.result == Result::Fallback) m.guid = kGuid;

    std::wstring cached;
    switch (row.cache) {
      case Cache::None:
        // An existing key without a value can take the new id; NoKey leaves the key out, and then
        // nothing may be stored.
        m.Key(kUpdrift);
        break;
      case Cache::NoKey:
        break;
      case Cache::Hardware:
        cached = HardwareId(kBoth, true, m);
        break;
      case Cache::HardwareUpper:
        cached = HardwareId(kBoth, true, m);
        // Only the check digits may change case, since the check byte covers the bytes of the
        // other 42 characters and would no longer match them.
        for (std::size_t i = 42; i < 44; ++i) cached[i] = static_cast<wchar_t>(std::towupper(cached[i]));
        break;
      case Cache::Fallback:
        cached = ValidM2("ffffffff000102030405060708090a0b0c0d0e0f", 0x10);
        break;
      case Cache::Other:
        // Well formed and with a correct check byte, but not the id of this machine's parts, so it
        // can be replaced only after a comparison with a derived one.
        cached = ValidM2("0123456789012345678901234567890123456789", 0x2b);
        break;
    }
    if (!cached.empty()) m.SetString(kUpdrift, L"m2", cached);

    AddParts(m, row.first);
    // Parts that only the retry can find appear while the code sleeps; a run without a pause never
    // sees row.second.
    m.onSleep = [&] { AddParts(m, row.second); };
    m.writes.clear();

    std::wstring result;
    // The result is 1 in every row, the zero id included.
    EXPECT_EQ(1, ComputeMachineIdM2(f.env, &result));

    bool probed = false;
    // Asking the driver does not count as probing. Opening a physical drive or calling CPUID does,
    // and a cached answer without probes must avoid both.
    for (const std::wstring& p : m.opened) probed |= p.find(L"PhysicalDrive") != std::wstring::npos;
    probed |= m.cpuidCalls > 0;
    EXPECT_EQ(row.probes, probed);
    // One pause at most, even when the second collection finds nothing new.
    EXPECT_EQ(row.retry ? std::vector<std::uint32_t>{500} : std::vector<std::uint32_t>{}, m.sleeps);

    std::wstring expected;
    switch (row.result) {
      case Result::Cached:
        expected = cached;
        break;
      case Result::Derived:
        expected = HardwareId(row.resultParts, row.elevated, m);
        break;
      case Result::Fallback:
        // The marker, the bytes of kGuid, flags 10 and check byte a8.
        expected = L"ffffffff101112131415161718191a1b1c1d1e1f10a8";
        break;
      case Result::Zero:
        // Flags 08 show that the CPU was read, though it is not enough for an id of its own.
        expected = L"000000000000000000000000000000000000000008a7";
        break;
    }
    EXPECT_EQ(expected, result);
    if (row.written) {
      EXPECT_EQ(result, m.WideValue(kUpdrift, L"m2"));
      EXPECT_EQ(90u, m.Value(kUpdrift, L"m2")->data.size());
    } else {
      // In the row that ignores case, the caller gets the freshly derived text while the registry
      // keeps the stored spelling.
      EXPECT_EQ(row.cache == Cache::NoKey || row.cache == Cache::None ? L"<none>" : cached,
                m.WideValue(kUpdrift, L"m2"));
    }
    EXPECT_EQ(row.oldWritten ? cached : std::wstring(L"<none>"), m.WideValue(kUpdrift, L"m2_old"));
    EXPECT_EQ(0, m.openHandles);
    EXPECT_EQ(0, m.openKeys);
  }
}

}  // namespace
}  // namespace machineid_test
