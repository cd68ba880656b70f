// Machine identifier m: the m digest, the "mid" cache, the composition text and its probes.
#include <gtest/gtest.h>

#include <cstring>

#include "machineid/machine_id_m.h"
#include "machineid/mid_digest.h"
#include "tests/common/fake_machine.h"
#include "vectors.inc"

namespace machineid_test {
namespace {

const std::string kUpdriftA = "Software\\TavrinGuard\\Updrift";

// One Md5Final gives the well-known MD5 of "abc". MidMd5Hex gives another digest for the same
// text, so the second finalisation must not be dropped as a repetition: ids already stored depend
// on it.
TEST(MidDigest, FirstFinalisationIsPlainMd5AndTheSecondIsTheMDigest) {
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, reinterpret_cast<const std::uint8_t*>("abc"), 3);
  Md5Final(&ctx);
  char hex[33] = {};
  // Each call writes two digits and a terminator that the next pair overwrites; the last
  // terminator lands in hex[32], the final byte.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", ctx.digest[i]);
  EXPECT_STREQ("900150983cd24fb0d6963f7d28e17f72", hex);
  EXPECT_EQ("ab32b7d610b8276088dc6cdcfe9adbf3", MidMd5Hex(std::string("abc")));
}

TEST(MidDigest, AgreesWithIndependentlyComputedVectors) {
  struct Case {
    const char* text;
    const char* digest;
  } cases[] = {MID_DIGEST_VECTORS};
  for (const Case& c : cases) EXPECT_EQ(c.digest, MidMd5Hex(std::string(c.text))) << c.text;
  // Only the first 259 characters count.
  EXPECT_EQ(MidMd5Hex(std::string(259, 'x')), MidMd5Hex(std::string(300, 'x')));
}

TEST(MidDigest, BufferFormClearsAndKeepsRoomForTheTerminator) {
  // Larger than the size passed below, so that a write beyond that size shows up as a lost 'Z'.
  char out[40];
  std::memset(out, 'Z', sizeof out);
  MidMd5Hex("abc", out, 33);
  EXPECT_STREQ("ab32b7d610b8276088dc6cdcfe9adbf3", out);
  EXPECT_EQ('Z', out[33]);
  // A size of 5 leaves room for four digits and the terminator.
  MidMd5Hex("abc", out, 5);
  EXPECT_STREQ("ab32", out);
  MidMd5Hex("abc", nullptr, 33);  // nothing to write into
}

// Builds a valid "mid" value: the id, then MidMd5Hex of the id's text, 64 characters in all. The
// check is computed before its case changes, so upperCheck alters the spelling and not the value.
std::string Stored(const std::string& m, bool upperCheck = false) {
  std::string check = MidMd5Hex(m);
  if (upperCheck)
    for (auto& c : check) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return m + check;
}

TEST(MidCache, AcceptsOnlySixtyFourCharactersWithTheirOwnCheckHalf) {
  const std::string m = "0123456789abcdef0123456789abcdef";
  // Its check half is computed over the upper-case text, so the validator must digest the id as
  // stored and not lower it first.
  const std::string mUpper = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    const char* name;
    // Held as std::string because some rows contain zero bytes. The "\0garbage" literal needs its
    // explicit length of 8, or it would end at once.
    std::string bytes;
    bool valid;
    std::string expected;
  } cases[] = {
      {"lower-case check half", Stored(m), true, m},
      {"upper-case check half", Stored(m, true), true, m},
      {"upper-case identifier kept as stored", Stored(mUpper), true, mUpper},
      {"with terminator", Stored(m) + std::string(1, '\0'), true, m},
      {"bytes after the terminator ignored", Stored(m) + std::string("\0garbage", 8), true, m},
      {"63 characters", Stored(m).substr(0, 63), false, ""},
      {"65 characters", Stored(m) + "0", false, ""},
      {"wrong check half", m + MidMd5Hex(std::string("other")), false, ""},
      {"terminator inside", Stored(m).replace(10, 1, 1, '\0'), false, ""},
      {"empty", "", false, ""},
  };
  for (const Case& c : cases) {
    std::string got;
    // The size goes in separately, so the validator has to find the terminator within the given
    // bytes: 64 characters pass with or without one, while 63, 65 or a zero at position 10 fail.
    EXPECT_EQ(c.valid,
              ValidateMidCache(reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size(), &got))
        << c.name;
    if (c.valid) {
      EXPECT_EQ(c.expected, got) << c.name;
    }
  }
}

// A machine whose three m parts are known: vendor "GenuineIotel" (read as GenuineIntel), EDX
// bfebfbff, a SMART disk serial and two network cards.
void SetUpMachine(FakeMachine& m) {
  m.SetVendor("GenuineIotel");
  m.cpuid[1].edx = 0xbfebfbff;
  FakeDevice& disk = m.Device(DrivePath(0));
  Bytes version(24, 0);
  version[3] = 0x01;  // primary master present, not ATAPI
  disk.On(0x00074080, Answer{true, version});
  disk.On(0x0007C088, Answer{true, IdentifyAnswer("WD-WCC4E1234567", "WDC WD10EZEX")});
  // The card listed first has the higher address. 001122AABBCC sorts before 00AA00000001, so the
  // expected text shows that the lowest address is taken and not the first.
  AddNetworkCard(m, L"7", L"{B}", "00AA00000001");
  AddNetworkCard(m, L"8", L"{A}", "001122AABBCC");
}

TEST(MachineIdM, ComposesCpuDiskAndLowestMacAndStoresItWithItsCheckHalf) {
  FakeEnv f;
  SetUpMachine(f.machine);
  // Three bytes cannot be a valid entry, so they do not stop the computation and are moved to
  // mid_old.
  f.machine.SetRaw(kUpdrift, L"mid", kRegSz, Bytes{'o', 'l', 'd'});
  const std::string m = ComputeMachineIdM(f.env);
  EXPECT_EQ("ba92a982e235f64a2e42565124b6ab09", m);  // of "GenuineIntel:bfebfbffWD-WCC4E1234567001122AABBCC"
  EXPECT_EQ(Stored(m), f.machine.AnsiValue(kUpdrift, L"mid"));  // 64 bytes, no terminator
  EXPECT_EQ("old", f.machine.AnsiValue(kUpdrift, L"mid_old"));
  EXPECT_EQ(0, f.machine.openHandles);
  EXPECT_EQ(0, f.machine.openKeys);

  // The next computation answers from "mid" without touching a device.
  f.machine.opened.clear();
  EXPECT_EQ(m, ComputeMachineIdM(f.env));
  EXPECT_TRUE(f.machine.opened.empty());
}

TEST(MachineIdM, CompositionTextStopsAt4095Characters) {
  // Parts of 4094, 4095 and 4096 characters in all: the text keeps at most the first 4095.
  const std::string mac = "00AA00000002";
  // With a MAC of 12 characters the first part has 4082, 4083 or 4084. Only the last total passes
  // the limit, and there the final '2' of the MAC is lost.
  for (std::size_t total : {4094u, 4095u, 4096u}) {
    std::string text;
    const std::string first(total - mac.size(), 'c');
    AppendToCompositionText(&text, first);
    AppendToCompositionText(&text, mac);
    EXPECT_EQ(text, (first + mac).substr(0, 4095)) << total;
  }
  std::string full(4095, 'x');
  AppendToCompositionText(&full, "y");
  EXPECT_EQ(full, std::string(4095, 'x'));
  std::string oneShort(4094, 'x');
  // A part that does not fit is cut, not refused: one place is left, so "y" goes in and "z" is
  // dropped.
  AppendToCompositionText(&oneShort, "yz");
  EXPECT_EQ(oneShort, std::string(4094, 'x') + "y");
}

TEST(MachineIdM, CachedValueIsReturnedAsStoredAndNothingIsWritten) {
  FakeEnv f;
  const std::string stored = "ABCDEF0123456789ABCDEF0123456789";
  const std::string value = Stored(stored, true);
  f.machine.SetRaw(kUpdrift, L"mid", kRegSz, Bytes(value.begin(), value.end()));
  // The id comes back in its stored upper case; a lower-case copy would no longer match the check
  // half.
  EXPECT_EQ(stored, ComputeMachineIdM(f.env));
  EXPECT_TRUE(f.machine.writes.empty());
  EXPECT_TRUE(f.machine.opened.empty());
}

TEST(MachineIdM, BadCacheIsReplacedAndMovesToMidOld) {
  FakeEnv f;
  SetUpMachine(f.machine);
  // One character short of a full entry, so the check half is incomplete.
  const std::string bad = Stored("0123456789abcdef0123456789abcdef").substr(0, 63);
  f.machine.SetRaw(kUpdrift, L"mid", kRegSz, Bytes(bad.begin(), bad.end()));
  const std::string m = ComputeMachineIdM(f.env);
  EXPECT_EQ(bad, f.machine.AnsiValue(kUpdrift, L"mid_old"));
  EXPECT_EQ(Stored(m), f.machine.AnsiValue(kUpdrift, L"mid"));
  // The old value has to be saved before "mid" is overwritten, so the order of the two writes
  // matters.
  EXPECT_EQ((std::vector<std::wstring>{L"mid_old", L"mid"}), f.machine.writes);
}

TEST(MachineIdM, NothingFoundGivesTheDigestOfMid2FailedAndTouchesNoValue) {
  FakeEnv f;
  f.machine.hasCpuid = false;
  EXPECT_EQ(MidMd5Hex(std::string("Mid2Failed")), ComputeMachineIdM(f.env));
  // The digest of the failure text is returned but not cached, so a later call is free to find
  // real parts.
  EXPECT_TRUE(f.machine.writes.empty());
  EXPECT_EQ(f.machine.Value(kUpdrift, L"mid"), nullptr);
}

TEST(MachineIdM, CpuTextIsReadOnceAndTooSmallBuffersGetNothing) {
  FakeEnv f;
  f.machine.SetVendor("AuthenticAMD");
  f.machine.cpuid[1].edx = 0x178bfbff;
  const std::string first = ComputeMachineIdM(f.env);
  EXPECT_EQ(MidMd5Hex(std::string("AuthenticAMD:178bfbff")), first);
  const int calls = f.machine.cpuidCalls;
  f.machine.SetVendor("GenuineIntel");
  // Removes the stored id so that the second call has to compose it again. It still gives the AMD
  // digest, which means the CPU text was kept from the first call.
  f.machine.Key(kUpdrift)->values.clear();
  EXPECT_EQ(first, ComputeMachineIdM(f.env));
  EXPECT_EQ(calls, f.machine.cpuidCalls);

  // One byte short even of the 32 digits, so the buffer must stay untouched and not receive a
  // shortened id.
  char out[31];
  std::memset(out, 'Z', sizeof out);
  ComputeMachineIdM(f.env, out, sizeof out);
  EXPECT_EQ('Z', out[0]);
}

TEST(MachineIdM, DiskProbesRunInOrderAndStopAtTheFirstSuccessEvenWhenBlank) {
  FakeEnv f;
  f.machine.hasCpuid = false;
  // IDENTIFY gets a blank serial; the later probes would give another one.
  FakeDevice& disk = f.machine.Device(DrivePath(0));
  Bytes version(24, 0);
  version[3] = 0x01;
  disk.On(0x00074080, Answer{true, version});
  disk.On(0x0007C088, Answer{true, IdentifyAnswer("", "MODEL")});
  // If this probe were reached, "PROPERTY" would enter the text and the digest of the MAC alone
  // would not match.
  disk.On(0x002D1400, Answer{true, DescriptorAnswer(Descriptor{0, 11, {}, {}, std::string("PROPERTY")})});
  AddNetworkCard(f.machine, L"1", L"{A}", "001122334455");
  // A blank serial adds nothing to the text but still counts as an answer, which ends the search
  // for a disk.
  EXPECT_EQ(MidMd5Hex(std::string("001122334455")), ComputeMachineIdM(f.env));
  for (const std::wstring& path : f.machine.opened)
    EXPECT_EQ(std::wstring::npos, path.find(L"Scsi")) << "SCSI asked";
}

TEST(MachineIdM, ScsiMiniportAnswerNeedsAModelAndLaterControllersWin) {
  FakeEnv f;
  auto scsiAnswer = [](const std::string& serial, const std::string& model) {
    // The IDENTIFY words start at byte 44. They take 512 bytes, and one more byte makes 557.
    Bytes b = IdentifyAnswer(serial, model, 28 + 16);
    b.resize(557);
    return b;
  };
  f.machine.Device(L"\\\\.\\Scsi0:").On(0x0004D008, Answer{true, scsiAnswer("FIRST", "M")});
  f.machine.Device(L"\\\\.\\Scsi1:").On(0x0004D008, Answer{true, scsiAnswer("NOMODEL", "")});
  // The model's first byte is the high byte of word 27; blank-padded models still count.
  Bytes noModel = scsiAnswer("NOMODEL", "");
  noModel[28 + 16 + 54] = 0;
  f.machine.Device(L"\\\\.\\Scsi1:").On(0x0004D008, Answer{true, noModel});
  f.machine.Device(L"\\\\.\\Scsi2:").On(0x0004D008, Answer{true, scsiAnswer("THIRD", "M")});
  std::string serial;
  EXPECT_TRUE(ProbeDiskSerialScsi(f.machine, &serial));
  // The controllers are all asked and a later answer overwrites an earlier one, so "THIRD"
  // replaces "FIRST". Stopping at the first hit would change the ids of machines with several
  // controllers.
  EXPECT_EQ("THIRD", serial);
}

TEST(MachineIdM, NetbiosGivesTheAdapterAddressWhenNoNetworkCardAnswers) {
  FakeEnv f;
  f.machine.netbiosEnumResult = 0;
  // The first byte is the number of adapters, the second the number of the only one listed, 3.
  f.machine.lanaEnum = Bytes{1, 3};
  // The address is the first six bytes; the trailing 0x99 must not show up in the text.
  f.machine.adapterStatus = Bytes{0x52, 0x54, 0x00, 0x12, 0x34, 0x56, 0x99};
  std::string mac;
  EXPECT_TRUE(GetNetbiosMac(f.machine, &mac));
  EXPECT_EQ("525400123456", mac);
  // The status request carries the name "*", padded with blanks and closed by a zero byte.
  EXPECT_EQ(std::string("*              ") + std::string(1, '\0'), f.machine.lastCallName);

  f.machine.lanaEnum = Bytes{0};  // no LANA listed
  EXPECT_FALSE(GetNetbiosMac(f.machine, &mac));
  f.machine.netbiosEnumResult = 0x40;
  EXPECT_FALSE(GetNetbiosMac(f.machine, &mac));
}

TEST(MachineIdM, ShortNdisAnswersGiveNoAddress) {
  for (std::uint32_t reported : {0u, 5u}) {
    FakeEnv f;
    AddNetworkCard(f.machine, L"1", L"{A}", "001122334455");
    // The buffer holds a full address, but the driver reports 0 or 5 bytes. The reported length
    // has to decide, as fewer than six bytes are no address.
    f.machine.Device(L"\\\\.\\{A}").OnOid(0x01010101, Answer{true, MacBytes("001122334455"), reported});
    std::string mac;
    EXPECT_FALSE(QueryPermanentMac(f.machine, L"{A}", &mac)) << reported;
  }
  std::string mac;
  const std::uint8_t six[6] = {0, 1, 2, 0xab, 0xcd, 0xef};
  EXPECT_TRUE(MacTextFromNdisAnswer(six, 6, &mac));
  // Each byte gives two upper-case digits with its leading zero, so the text has 12 characters and
  // addresses compare correctly as text.
  EXPECT_EQ("000102ABCDEF", mac);
}

TEST(MachineIdM, ServiceNameIsBoundedByTheBytesReturned) {
  FakeEnv f;
  AddNetworkCard(f.machine, L"1", L"{A}", "001122334455");
  // Unterminated: the name ends with the value's bytes.
  f.machine.SetRaw(std::wstring(kCardsKey) + L"\\1", L"ServiceName", kRegSz, WideBytes(L"{A}", false));
  std::string mac;
  EXPECT_TRUE(GetNetworkCardMac(f.machine, &mac));
  EXPECT_EQ("001122334455", mac);
}

// Pairs of hex digits are decoded if the result is printable. A blank counts as digit 0, so "3 31"
// gives 0x30 0x31, "01", and "  3132" starts with a zero byte and is empty. "7f41" decodes to an
// unprintable byte and is taken as text. Swapping drops an odd last character: "4142434445" is
// "ABCDE" and becomes "BADC".
TEST(DescriptorString, DecodesHexOrTakesTheTextAndSwapsPairs) {
  struct Case {
    const char* text;
    bool swap;
    const char* expected;
  } cases[] = {
      {"3132", false, "12"},        {"3132", true, "21"},    {"ABC", false, "ABC"},
      {"ABC", true, "BA"},          {"  3132", false, ""},   {"3 31", false, "01"},
      {"313", false, "1"},          {"7f41", false, "7f41"}, {"7f41", true, "f714"},
      {"WD-WX1", true, "DWW-1X"},   {"a\x01", false, ""},    {"", false, ""},
      {"4142434445", true, "BADC"},
  };
  for (const Case& c : cases) {
    // Forty bytes stand before the text, and the extra byte is its terminator.
    Bytes answer(40 + std::strlen(c.text) + 1, 0);
    std::memcpy(answer.data() + 40, c.text, std::strlen(c.text));
    EXPECT_EQ(c.expected, DecodeDescriptorString(answer.data(), answer.size(), 40, c.swap))
        << c.text << " swap " << c.swap;
  }
  const Bytes answer(64, '1');
  // Offset 0 means that the string is absent; a negative offset or one at the end of the answer is
  // treated the same way.
  EXPECT_EQ("", DecodeDescriptorString(answer.data(), answer.size(), 0, false));
  EXPECT_EQ("", DecodeDescriptorString(answer.data(), answer.size(), -4, false));
  EXPECT_EQ("", DecodeDescriptorString(answer.data(), answer.size(), 64, false));
  // Unterminated text ends with the answer.
  EXPECT_EQ("1111", DecodeDescriptorString(answer.data(), answer.size(), 60, false));
}

TEST(DescriptorString, PropertyProbeReadsOnlyWhatTheDriverReturned) {
  FakeEnv f;
  Bytes answer = DescriptorAnswer(Descriptor{0, 11, {}, {}, std::string("3132")});
  f.machine.Device(DrivePath(0)).On(0x002D1400, Answer{true, answer, 30});  // the serial lies past 30 bytes
  // Starts non-empty to show that the probe clears it; an answer without a readable serial is
  // still a success.
  std::string serial = "x";
  EXPECT_TRUE(ProbeDiskSerialProperty(f.machine, &serial));
  EXPECT_EQ("", serial);
  f.machine.Device(DrivePath(0)).On(0x002D1400, Answer{true, answer});
  EXPECT_TRUE(ProbeDiskSerialProperty(f.machine, &serial));
  // "3132" decodes to "12", and this probe exchanges the pair.
  EXPECT_EQ("21", serial);
}

TEST(IdentifyText, TakesHighByteFirstAndCutsTrailingBlanksButNeverTheFirst) {
  struct Case {
    std::string serial;
    const char* expected;
  } cases[] = {{"WD-WCC4E1234567", "WD-WCC4E1234567"}, {"  LEADING", "  LEADING"}, {"", " "}, {"A", "A"}};
  for (const Case& c : cases) {
    const Bytes b = IdentifyAnswer(c.serial, "M", 0);
    // Words 10 to 19 are bytes 20 to 39, the twenty characters of the serial. A wholly blank one
    // keeps its first blank and gives " ".
    EXPECT_EQ(c.expected, IdentifyWordsToText(b.data(), 512, 10, 19)) << c.serial;
  }
  Bytes b = IdentifyAnswer("ABCDEF", "M", 0);
  // With the high byte first, the characters lie at bytes 21, 20, 23 and 22, so a zero here ends
  // the text after "ABC".
  b[22] = 0;  // the fourth character
  EXPECT_EQ("ABC", IdentifyWordsToText(b.data(), 512, 10, 19));
  // Word 10 starts at byte 20, just where an answer of 20 bytes ends, so nothing may be read.
  EXPECT_EQ("", IdentifyWordsToText(b.data(), 20, 10, 19));  // answer ends before the serial
}

}  // namespace
}  // namespace machineid_test
