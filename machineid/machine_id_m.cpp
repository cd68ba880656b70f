#include "machineid/machine_id_m.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "machineid/ascii_text.h"
#include "machineid/mid_digest.h"
#include "util/device_codes.h"
#include "util/product_names.h"

namespace machineid {
namespace {

constexpr std::size_t kSerialChars = 99;  // a 100-character buffer
constexpr int kDiskDevices = 16;

// Serials longer than the caller's 100-character buffer do not count.
bool TakeSerial(const std::string& serial, std::string* out) {
  if (serial.size() > kSerialChars) return false;
  *out = serial;
  return true;
}

// SMART_RCV_DRIVE_DATA with IDENTIFY (DEVICE or PACKET DEVICE) for one drive; answer holds 528
// bytes, the 16-byte header and the IDENTIFY data.
bool SendSmartIdentify(MachineSeam& seam, DeviceHandle device, std::uint8_t* answer, std::uint8_t command,
                       std::uint8_t driveNumber, std::uint32_t* returned) {
  std::uint8_t request[33] = {};
  request[kSendCmdBufferSize] = 0x00;  // 512, little-endian
  request[kSendCmdBufferSize + 1] = 0x02;
  request[kSendCmdFeatures] = 0;
  request[kSendCmdSectorCount] = 1;
  request[kSendCmdSectorNumber] = 1;
  request[kSendCmdDriveHead] = (driveNumber & 1) ? 0xB0 : 0xA0;
  request[kSendCmdCommand] = command;
  request[kSendCmdDriveNumber] = driveNumber;
  return seam.DeviceControl(device, SMART_RCV_DRIVE_DATA, request, 32, answer, 528, returned);
}

std::uint32_t Bounded(std::uint32_t returned, std::size_t size) {
  return static_cast<std::uint32_t>(std::min<std::size_t>(returned, size));
}

}  // namespace

void AppendToCompositionText(std::string* text, const std::string& part) {
  if (text->size() >= kCompositionTextChars) return;
  text->append(part, 0, kCompositionTextChars - text->size());
}

std::string IdentifyWordsToText(const std::uint8_t* identify, std::size_t size, int first, int last) {
  std::string text;
  for (int w = first; w <= last; ++w) {
    const std::size_t at = static_cast<std::size_t>(w) * 2;
    const std::uint8_t low = at < size ? identify[at] : 0;
    const std::uint8_t high = at + 1 < size ? identify[at + 1] : 0;
    text += static_cast<char>(high);
    text += static_cast<char>(low);
  }
  text.resize(std::strlen(text.c_str()));
  while (text.size() > 1 && text.back() == ' ') text.pop_back();
  return text;
}

std::string DecodeDescriptorString(const std::uint8_t* answer, std::size_t size, std::int64_t offset,
                                   bool swap) {
  if (offset <= 0 || static_cast<std::uint64_t>(offset) >= size) return std::string();
  const std::string raw = TextInBytes(answer + offset, size - static_cast<std::size_t>(offset));

  std::string text;
  bool hex = true;
  int pending = -1;
  for (unsigned char c : raw) {
    const int nibble = AsciiIsSpace(c) ? 0 : AsciiHexValue(c);
    if (nibble < 0) {
      hex = false;
      break;
    }
    if (pending < 0) {
      pending = nibble;
      continue;
    }
    const unsigned byte = static_cast<unsigned>(pending << 4 | nibble);
    pending = -1;
    if (byte != 0 && !AsciiIsPrint(byte)) {
      hex = false;
      break;
    }
    text += static_cast<char>(byte);
  }
  if (hex) {
    text.resize(std::strlen(text.c_str()));
  } else {
    text.clear();
    for (unsigned char c : raw) {
      if (!AsciiIsPrint(c)) return std::string();
      text += static_cast<char>(c);
    }
  }
  if (text.size() > 999) text.resize(999);
  if (swap) {
    for (std::size_t i = 0; i < text.size(); i += 2) {
      if (i + 1 < text.size()) {
        std::swap(text[i], text[i + 1]);
      } else {
        text.resize(i);  // the last character went behind the terminator
      }
    }
  }
  return text;
}

bool ValidateMidCache(const std::uint8_t* data, std::size_t size, std::string* m) {
  const std::string text = TextInBytes(data, size);
  if (text.size() != 64) return false;
  const std::string id = text.substr(0, 32);
  if (!AsciiEqualsIgnoreCase(MidMd5Hex(id), text.substr(32))) return false;
  *m = id;
  return true;
}

void StoreMachineIdM(MachineSeam& seam, const std::string& m) {
  std::string value = m + MidMd5Hex(m);
  if (value.size() > 259) value.resize(259);

  std::uint8_t previous[256] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof previous;
  if (seam.ShGetValueA(product::kMachineIdCacheKeyA, "mid", &type, previous, &size) == kErrorSuccess) {
    const std::string old = TextInBytes(previous, Bounded(size, sizeof previous));
    if (old != m)
      seam.ShSetValueA(product::kMachineIdCacheKeyA, "mid_old", kRegSz, old.data(),
                       static_cast<std::uint32_t>(old.size()));
  }
  seam.ShSetValueA(product::kMachineIdCacheKeyA, "mid", kRegSz, value.data(),
                   static_cast<std::uint32_t>(value.size()));
}

bool GetCpuTextM(MachineSeam& seam, std::string* out) {
  if (!seam.HasCpuid()) return false;
  const CpuidRegs leaf0 = seam.Cpuid(0);
  const CpuidRegs leaf1 = seam.Cpuid(1);
  char vendor[13] = {};
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  if (std::strcmp(vendor, "GenuineIotel") == 0) std::memcpy(vendor, "GenuineIntel", 12);
  char text[64];
  std::snprintf(text, sizeof text, "%s:%08x", vendor, static_cast<unsigned>(leaf1.edx));
  *out = text;
  return true;
}

bool MacTextFromNdisAnswer(const std::uint8_t* answer, std::size_t returned, std::string* out) {
  if (returned < 6) return false;
  *out = HexText(answer, 6, true);
  return true;
}

bool QueryPermanentMac(MachineSeam& seam, const std::wstring& serviceName, std::string* out) {
  SeamDevice card(seam, seam.OpenDevice(L"\\\\.\\" + serviceName, kGenericRead | kGenericWrite,
                                        kShareRead | kShareWrite));
  if (!card) return false;
  const std::uint32_t oid = OID_802_3_PERMANENT_ADDRESS;
  std::uint8_t answer[260] = {};
  std::uint32_t returned = 0;
  if (!seam.DeviceControl(card.get(), IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, answer, sizeof answer,
                          &returned))
    return false;
  return MacTextFromNdisAnswer(answer, Bounded(returned, sizeof answer), out);
}

bool GetNetworkCardMac(MachineSeam& seam, std::string* out) {
  SeamKey cards(seam, seam.OpenKey(kHklm, kNetworkCardsKey, kKeyEnumerateSubKeys));
  if (!cards) return false;
  std::string best;
  std::wstring name;
  for (std::uint32_t index = 0; seam.EnumSubKey(cards.get(), index, &name); ++index) {
    SeamKey card(seam, seam.OpenKey(cards.get(), name, kKeyQueryValue));
    if (!card) continue;
    std::uint8_t service[260] = {};
    std::uint32_t type = 0;
    std::uint32_t size = sizeof service;
    if (seam.QueryValue(card.get(), L"ServiceName", &type, service, &size) != kErrorSuccess) continue;
    const std::wstring serviceName = Utf16Text(service, Bounded(size, sizeof service));
    std::string mac;
    if (QueryPermanentMac(seam, serviceName, &mac) && (best.empty() || mac < best)) best = mac;
  }
  if (best.empty()) return false;
  *out = best;
  return true;
}

bool GetNetbiosMac(MachineSeam& seam, std::string* out) {
  constexpr std::uint8_t NCBENUM = 0x37, NCBRESET = 0x32, NCBASTAT = 0x33;
  static const char kNoName[16] = {};
  std::uint8_t lanas[256] = {};
  if (seam.Netbios(NCBENUM, 0, kNoName, lanas, sizeof lanas) != 0) return false;
  if (lanas[0] == 0) return false;
  const std::uint8_t lana = lanas[1];
  seam.Netbios(NCBRESET, lana, kNoName, nullptr, 0);
  char callName[16];
  std::memset(callName, ' ', sizeof callName);
  callName[0] = '*';
  callName[15] = '\0';
  std::uint8_t status[600] = {};
  if (seam.Netbios(NCBASTAT, lana, callName, status, sizeof status) != 0) return false;
  *out = HexText(status, 6, true);
  return true;
}

bool ProbeDiskSerialIdentify(MachineSeam& seam, std::string* out) {
  for (int drive = 0; drive < kDiskDevices; ++drive) {
    SeamDevice disk(seam, seam.OpenDevice(PhysicalDrivePath(drive), kGenericRead | kGenericWrite,
                                          kShareRead | kShareWrite));
    if (!disk) continue;
    std::uint8_t version[kSmartVersionSize] = {};
    std::uint32_t returned = 0;
    if (!seam.DeviceControl(disk.get(), SMART_GET_VERSION, nullptr, 0, version, sizeof version, &returned))
      continue;
    const unsigned deviceMap = version[kSmartVersionDeviceMap];
    if (deviceMap == 0) continue;
    const std::uint8_t command =
        ((deviceMap >> (drive + 4)) & 1) ? ATA_IDENTIFY_PACKET_DEVICE : ATA_IDENTIFY_DEVICE;
    std::uint8_t answer[528] = {};
    if (!SendSmartIdentify(seam, disk.get(), answer, command, static_cast<std::uint8_t>(drive), &returned))
      continue;
    const std::uint32_t got = Bounded(returned, sizeof answer);
    const std::size_t identifyBytes = got > kSendCmdOutHeader ? got - kSendCmdOutHeader : 0;
    if (TakeSerial(IdentifyWordsToText(answer + kSendCmdOutHeader, identifyBytes, 10, 19), out)) return true;
  }
  return false;
}

bool ProbeDiskSerialScsi(MachineSeam& seam, std::string* out) {
  bool found = false;
  for (int controller = 0; controller < kDiskDevices; ++controller) {
    SeamDevice scsi(seam, seam.OpenDevice(L"\\\\.\\Scsi" + std::to_wstring(controller) + L":",
                                          kGenericRead | kGenericWrite, kShareRead | kShareWrite));
    if (!scsi) continue;
    const int drives = found ? 1 : 2;
    for (int drive = 0; drive < drives; ++drive) {
      std::uint8_t buffer[557] = {};
      const std::uint32_t headerLength = kSrbIoControlSize, timeout = 10000,
                          code = IOCTL_SCSI_MINIPORT_IDENTIFY, length = 529;
      std::memcpy(buffer, &headerLength, 4);
      std::memcpy(buffer + 4, "SCSIDISK", 8);
      std::memcpy(buffer + 12, &timeout, 4);
      std::memcpy(buffer + 16, &code, 4);
      std::memcpy(buffer + 24, &length, 4);
      buffer[kSrbIoControlSize + kSendCmdCommand] = ATA_IDENTIFY_DEVICE;
      buffer[kSrbIoControlSize + kSendCmdDriveNumber] = static_cast<std::uint8_t>(drive);
      std::uint32_t returned = 0;
      if (!seam.DeviceControl(scsi.get(), IOCTL_SCSI_MINIPORT, buffer, 60, buffer, sizeof buffer, &returned))
        continue;
      const std::uint32_t got = Bounded(returned, sizeof buffer);
      const std::size_t start = kSrbIoControlSize + kSendCmdOutHeader;
      const std::size_t identifyBytes = got > start ? got - start : 0;
      // No model number: not a real IDENTIFY answer.
      if (identifyBytes <= 54 || buffer[start + 54] == 0) continue;
      if (TakeSerial(IdentifyWordsToText(buffer + start, identifyBytes, 10, 19), out)) {
        found = true;
        break;
      }
    }
  }
  return found;
}

bool ProbeDiskSerialProperty(MachineSeam& seam, std::string* out) {
  for (int drive = 0; drive < kDiskDevices; ++drive) {
    SeamDevice disk(seam, seam.OpenDevice(PhysicalDrivePath(drive), 0, kShareRead | kShareWrite));
    if (!disk) continue;
    const std::uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
    std::vector<std::uint8_t> answer(10000, 0);
    std::uint32_t returned = 0;
    if (!seam.DeviceControl(disk.get(), IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, answer.data(),
                            static_cast<std::uint32_t>(answer.size()), &returned))
      continue;
    const std::uint32_t got = Bounded(returned, answer.size());
    const std::int64_t offset =
        static_cast<std::int32_t>(LeBytes(answer.data(), got).U32ZeroPadded(kDescSerialNumberOffset));
    if (TakeSerial(DecodeDescriptorString(answer.data(), got, offset, true), out)) return true;
  }
  return false;
}

bool ProbeDiskSerialSmart(MachineSeam& seam, std::string* out) {
  for (int drive = 0; drive < kDiskDevices; ++drive) {
    SeamDevice disk(seam, seam.OpenDevice(PhysicalDrivePath(drive), kGenericRead | kGenericWrite,
                                          kShareRead | kShareWrite | kShareDelete));
    if (!disk) continue;
    std::uint8_t version[kSmartVersionSize] = {};
    std::uint32_t returned = 0;
    if (!seam.DeviceControl(disk.get(), SMART_GET_VERSION, nullptr, 0, version, sizeof version, &returned))
      continue;
    std::vector<std::uint8_t> buffer(545, 0);
    buffer[kSendCmdCommand] = ATA_IDENTIFY_DEVICE;
    if (!seam.DeviceControl(disk.get(), SMART_RCV_DRIVE_DATA, buffer.data(), 33, buffer.data(), 545,
                            &returned))
      continue;
    const std::uint32_t got = Bounded(returned, buffer.size());
    const std::size_t identifyBytes = got > kSendCmdOutHeader ? got - kSendCmdOutHeader : 0;
    if (TakeSerial(IdentifyWordsToText(buffer.data() + kSendCmdOutHeader, identifyBytes, 10, 19), out))
      return true;
  }
  return false;
}

std::string ComputeMachineIdM(MachineIdEnv& env) {
  std::string m;
  ComputeMachineIdMInto(env, 260, &m);
  return m;
}

void ComputeMachineIdM(MachineIdEnv& env, char* out, std::size_t len) {
  if (!out || len < 32) return;
  std::string m;
  ComputeMachineIdMInto(env, len, &m);
  std::memset(out, 0, len);
  std::memcpy(out, m.data(), std::min(m.size(), len - 1));
}

void ComputeMachineIdMInto(MachineIdEnv& env, std::size_t len, std::string* m) {
  MachineSeam& seam = env.seam;
  {
    std::uint8_t cached[1024] = {};
    std::uint32_t type = 0;
    std::uint32_t size = sizeof cached;
    if (seam.ShGetValueA(product::kMachineIdCacheKeyA, "mid", &type, cached, &size) == kErrorSuccess &&
        ValidateMidCache(cached, Bounded(size, sizeof cached), m) && len > 32)
      return;
  }

  std::string text;
  {
    ScopedLock lock(env.cpuTextM.lock);
    if (env.cpuTextM.text[0] != '\0') {
      text = env.cpuTextM.text;
    } else {
      std::string cpu;
      if (GetCpuTextM(seam, &cpu)) {
        AppendToCompositionText(&text, cpu);
        const std::size_t n = std::min<std::size_t>(text.size(), sizeof env.cpuTextM.text - 1);
        std::memcpy(env.cpuTextM.text, text.data(), n);
        env.cpuTextM.text[n] = '\0';
      }
    }
  }

  bool (*const diskProbes[])(MachineSeam&, std::string*) = {ProbeDiskSerialIdentify, ProbeDiskSerialScsi,
                                                            ProbeDiskSerialProperty, ProbeDiskSerialSmart};
  for (auto probe : diskProbes) {
    std::string serial;
    if (!probe(seam, &serial)) continue;
    while (!serial.empty() && serial.back() == ' ') serial.pop_back();
    AppendToCompositionText(&text, serial);
    break;
  }

  std::string mac;
  if (GetNetworkCardMac(seam, &mac) || GetNetbiosMac(seam, &mac)) AppendToCompositionText(&text, mac);

  const bool failed = text.empty();
  if (failed) text = kMidFailedText;
  *m = MidMd5Hex(text);
  if (!failed) StoreMachineIdM(seam, *m);
}

}  // namespace machineid
