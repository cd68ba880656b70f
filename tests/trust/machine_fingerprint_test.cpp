// The machine fingerprint's probes over recorded answers (the machine seam with a made-up machine):
// which drive and which network card give the parts, and what the text becomes when probes give
// nothing.
#include <gtest/gtest.h>

#include <string>

#include "tests/common/fake_machine.h"
#include "trust/machine_auth.h"

namespace {

using namespace machineid_test;

// The processor of the examples: vendor "GenuineIntel", leaf 1 EAX 0x000906EA and EDX 0xBFEBFBFF.
void SetProcessor(FakeMachine& m) {
  m.SetVendor("GenuineIntel", 0x16);
  m.cpuid[1].eax = 0x000906EA;
  m.cpuid[1].edx = 0xBFEBFBFF;
}

void AddDescriptorDisk(FakeMachine& m, int n, const std::string& serial) {
  Descriptor d;
  d.serial = serial;
  AddDisk(m, n, "", "", d, false);
}

std::string Fingerprint(FakeMachine& m) {
  FingerprintParts parts;
  EXPECT_TRUE(ProbeFingerprintParts(m, &parts));
  return JoinFingerprint(parts);
}

TEST(FingerprintProbes, AllThreePartsOfTheExample) {
  FakeMachine m;
  SetProcessor(m);
  AddDescriptorDisk(m, 0, "57442D31");  // hex pairs: written decoded as WD-1
  AddNetworkCard(m, L"0001", L"{CARD-A}", "00155D010203");
  EXPECT_EQ(Fingerprint(m), "GenuineIntel:BFEBFBFF000906EA|ISKID:WD-1|AC:00155D010203");
  EXPECT_EQ(m.openHandles, 0);
  EXPECT_EQ(m.openKeys, 0);
}

TEST(FingerprintProbes, TheProcessorPartNeedsCpuidAndItsFirstLeaf) {
  FakeMachine noCpuid;
  SetProcessor(noCpuid);
  noCpuid.hasCpuid = false;
  EXPECT_EQ(CpuFingerprintPart(noCpuid), "");
  FakeMachine noLeaf1;
  SetProcessor(noLeaf1);
  noLeaf1.cpuid[0].eax = 0;
  EXPECT_EQ(CpuFingerprintPart(noLeaf1), "");
  FakeMachine amd;
  amd.SetVendor("AuthenticAMD", 1);
  amd.cpuid[1].eax = 0x1;
  EXPECT_EQ(CpuFingerprintPart(amd), "AuthenticAMD:1");
}

TEST(FingerprintProbes, TheFirstDriveWithAUsableSerialGivesTheDiskPart) {
  const struct {
    const char* name;
    bool drive0Answers;
    std::string drive0Serial;  // empty: the descriptor names no serial
    std::string expected;
  } cases[] = {
      {"drive 0 gives it", true, "WD-XYZ 12", "DISKID:WD-XYZ 12"},
      {"a serial starting with a control character is left out", true,
       "\x01"
       "ABC",
       "DISKID:S2"},
      {"a descriptor without a serial", true, "", "DISKID:S2"},
      {"a drive that does not answer the query", false, "WD-1", "DISKID:S2"},
  };
  for (const auto& c : cases) {
    FakeMachine m;
    if (c.drive0Answers) {
      Descriptor d;
      if (!c.drive0Serial.empty()) d.serial = c.drive0Serial;
      AddDisk(m, 0, "", "", d, false);
    } else {
      m.Device(DrivePath(0)).On(0x002D1400, Answer{false});
    }
    AddDescriptorDisk(m, 2, "S2");  // drive 1 is missing
    std::string part;
    EXPECT_EQ(DiskFingerprintPart(m, &part), int(c.expected.size())) << c.name;
    EXPECT_EQ(part, c.expected) << c.name;
  }
}

TEST(FingerprintProbes, OnlyTheFirstSixteenDrivesAreAsked) {
  FakeMachine m;
  AddDescriptorDisk(m, 16, "S16");
  std::string part;
  EXPECT_EQ(DiskFingerprintPart(m, &part), 0);
  EXPECT_EQ(m.opened.size(), 16u);
  EXPECT_EQ(m.opened.back(), DrivePath(15));
}

TEST(FingerprintProbes, TheLargestPermanentAddressGivesTheMacPart) {
  FakeMachine m;
  AddNetworkCard(m, L"0001", L"{LOW}", "00155D010203");
  AddNetworkCard(m, L"0002", L"{HIGH}", "414243444546");  // the ASCII codes of A to F: written decoded
  AddNetworkCard(m, L"0003", L"{MID}", "0A0000000001");
  // A card whose device does not open and one whose service name is no string count for nothing.
  m.SetString(std::wstring(kCardsKey) + L"\\0004", L"ServiceName", L"{GONE}");
  m.SetRaw(std::wstring(kCardsKey) + L"\\0005", L"ServiceName", kRegBinary, Bytes{'x', 0});
  std::string part;
  EXPECT_EQ(MacFingerprintPart(m, &part), 10);
  EXPECT_EQ(part, "MAC:ABCDEF");
  // Each card's device is its service name under "\\.\".
  EXPECT_NE(std::find(m.opened.begin(), m.opened.end(), L"\\\\.\\{LOW}"), m.opened.end());
  EXPECT_EQ(m.openHandles, 0);
  EXPECT_EQ(m.openKeys, 0);
}

// The parts are written one after another into one 8192-byte text: a disk serial may fill it up to
// its terminator, and the MAC part needs the room that the serial leaves. A part that does not fit
// fails the whole fingerprint.
TEST(FingerprintProbes, TheTextHoldsPartsUpToItsLastByte) {
  const std::string cpu = "GenuineIntel:BFEBFBFF000906EA";
  const std::string mac = "MAC:00155D010203";
  const size_t kTextSize = 8192;
  const size_t serialRoom = kTextSize - 1 - cpu.size() - std::string("DISKID:").size();
  const struct {
    const char* name;
    size_t serialChars;
    bool card;
    bool fits;
  } cases[] = {
      {"a serial of 600 characters", 600, true, true},
      {"the serial fills the text", serialRoom, false, true},
      {"the serial one character longer", serialRoom + 1, false, false},
      {"serial and MAC fill the text", serialRoom - mac.size(), true, true},
      {"no room left for the MAC's last digit", serialRoom - mac.size() + 1, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeMachine m;
    SetProcessor(m);
    const std::string serial(c.serialChars, 'S');  // no hex digit: written verbatim
    AddDescriptorDisk(m, 0, serial);
    if (c.card) AddNetworkCard(m, L"0001", L"{CARD}", "00155D010203");
    FingerprintParts parts;
    EXPECT_EQ(ProbeFingerprintParts(m, &parts), c.fits);
    if (!c.fits) continue;
    const std::string text = JoinFingerprint(parts);
    EXPECT_EQ(text, cpu + "|ISKID:" + serial + (c.card ? "|" + mac.substr(1) : ""));
    EXPECT_LT(text.size(), kTextSize);
  }
}

TEST(FingerprintProbes, MissingPartsLeaveTheirPlaceOut) {
  FakeMachine cpuOnly;
  SetProcessor(cpuOnly);
  EXPECT_EQ(Fingerprint(cpuOnly), "GenuineIntel:BFEBFBFF000906EA");

  FakeMachine noDisk;
  SetProcessor(noDisk);
  AddNetworkCard(noDisk, L"0001", L"{CARD}", "00155D010203");
  EXPECT_EQ(Fingerprint(noDisk), "GenuineIntel:BFEBFBFF000906EA|AC:00155D010203");

  FakeMachine nothing;
  nothing.hasCpuid = false;
  EXPECT_EQ(Fingerprint(nothing), "");
}

}  // namespace
