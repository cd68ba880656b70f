// Fuzzes the machine identity's parsers of outside answers: storage descriptors, IDENTIFY data,
// NDIS answers, registry strings and the "mid" and "m2" cache validators. The first byte picks the
// parser; the rest is the answer, in a heap block of its exact size so that any read past it trips.
// The probe cases hand the answer to a whole probe through a made-up device; the first two bytes of
// the answer are then the byte count the device reports.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machineid/hardware_probes.h"
#include "machineid/machine_id_m.h"
#include "machineid/machine_id_m2.h"
#include "tests/common/fake_machine.h"
#include "util/device_codes.h"

using namespace machineid;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t selector = data[0];
  std::vector<std::uint8_t> answer(data + 1, data + size);
  const std::uint8_t* p = answer.data();
  const std::size_t n = answer.size();
  auto latin1 = [](const std::wstring& w) {
    std::string s;
    for (wchar_t c : w) s += c < 256 ? static_cast<char>(c) : '?';
    return s;
  };
  std::string a, b;
  std::wstring w;
  using machineid_test::Answer;
  using machineid_test::FakeEnv;
  auto deviceAnswer = [&]() {
    Answer a;
    if (n >= 2) a.reported = static_cast<std::uint32_t>(p[0] | p[1] << 8);
    a.bytes.assign(p + std::min<std::size_t>(n, 2), p + n);
    return a;
  };
  switch (selector % 13) {
    case 9: {  // SCSI miniport IDENTIFY
      FakeEnv f;
      f.machine.Device(L"\\\\.\\Scsi0:").On(IOCTL_SCSI_MINIPORT, deviceAnswer());
      ProbeDiskSerialScsi(f.machine, &a);
      return 0;
    }
    case 10: {  // the m2 disk probe's descriptor, SMART failing
      FakeEnv f;
      f.machine.getVersion.major = selector & 0x80 ? 6 : 10;
      f.machine.Device(machineid_test::DrivePath(0)).On(0x002D1400, deviceAnswer());
      GetDiskTextM2(f.env, &a);
      ProbeDiskSerialProperty(f.machine, &a);
      return 0;
    }
    case 11: {  // SMART IDENTIFY for both identifiers
      FakeEnv f;
      machineid_test::FakeDevice& disk = f.machine.Device(machineid_test::DrivePath(0));
      disk.On(0x00074080, Answer{true, machineid_test::Bytes(24, 0xFF)});
      disk.On(0x0007C088, deviceAnswer());
      disk.On(0x002D1400, Answer{true, machineid_test::DescriptorAnswer(machineid_test::Descriptor())});
      ProbeDiskSerialIdentify(f.machine, &a);
      ProbeDiskSerialSmart(f.machine, &a);
      GetSmartSerialAndModel(f.machine, 0, &a, &b);
      return 0;
    }
    case 12: {  // an NDIS card answering every OID with the same bytes
      FakeEnv f;
      machineid_test::FakeDevice& card = f.machine.Device(L"\\\\.\\{C}");
      for (std::uint32_t oid :
           {OID_GEN_PHYSICAL_MEDIUM_EX, OID_GEN_PHYSICAL_MEDIUM, OID_802_3_PERMANENT_ADDRESS})
        card.OnOid(oid, deviceAnswer());
      int wireless = selector & 0x80 ? 1 : 0;
      QueryAdapterMac(f.machine, L"{C}", &a, &wireless);
      QueryPermanentMac(f.machine, L"{C}", &a);
      return 0;
    }
    default:
      break;
  }
  switch (selector % 13) {
    case 0: {  // a storage descriptor answer of the m probe, serial at its own offset
      std::uint32_t offset = 0;
      if (n >= 28) std::memcpy(&offset, p + 24, 4);
      a = DecodeDescriptorString(p, n, static_cast<std::int32_t>(offset), selector & 0x80);
      break;
    }
    case 1:  // IDENTIFY data
      a = IdentifyWordsToText(p, n, 10, 19);
      AtaSerialAndModel(p, n, &a, &b);
      break;
    case 2:
      MacTextFromNdisAnswer(p, n, &a);
      break;
    case 3:
      ValidateMidCache(p, n, &a);
      break;
    case 4:
      ValidateM2Cache(selector & 0x80 ? kRegExpandSz : kRegSz, p, n, latin1, &w);
      break;
    case 5:  // a storage descriptor answer of the m2 probe
      IsDescriptorSkipped(p, n);
      a = DiskTextFromDescriptor(p, n, selector & 0x80);
      break;
    case 6:
      ParseRegistryString(selector & 0x80 ? kRegExpandSz : kRegSz, p, n, &w);
      DecimalValue(w);
      break;
    case 7: {
      std::string serial(reinterpret_cast<const char*>(p), n);
      NormalizeDescriptorSerial(serial, &a, selector & 0x80);
      break;
    }
    case 8:
      FixAtaString(answer.data(), n);
      break;
  }
  return 0;
}
