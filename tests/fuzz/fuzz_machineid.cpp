// Fuzzes the machine identity's parsers of outside answers: storage descriptors, IDENTIFY data,
// NDIS answers, registry strings and the "mid" and "m2" cache validators. The first byte picks the
// parser; the rest is the answer, in a heap block of its exact size so that any read past it trips.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "machineid/hardware_probes.h"
#include "machineid/machine_id_m.h"
#include "machineid/machine_id_m2.h"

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
  switch (selector % 9) {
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
