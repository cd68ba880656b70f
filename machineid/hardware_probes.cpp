#include "machineid/hardware_probes.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "machineid/ascii_text.h"
#include "util/device_codes.h"

namespace machineid {
namespace {

constexpr std::size_t kRegistryStringBytes = 520;
constexpr std::uint32_t kMediumEthernet = 14;
constexpr std::uint32_t kAdapterTypeEthernet = 6;
constexpr std::uint32_t kAdapterTypeIeee80211 = 71;

// The NUL-terminated text at offset of the received bytes, cut to maxChars.
std::string DescriptorText(const std::uint8_t* answer, std::size_t size, std::uint32_t offset,
                           std::size_t maxChars) {
  if (offset >= size) return std::string();
  std::string s = TextInBytes(answer + offset, size - offset);
  if (s.size() > maxChars) s.resize(maxChars);
  return s;
}

// The medium answer when the card gave all four bytes.
bool QueryMedium(MachineSeam& seam, DeviceHandle card, std::uint32_t oid, std::uint32_t* medium) {
  std::uint8_t answer[4] = {};
  std::uint32_t answered = 0;
  if (!NdisQueryOid(seam, card, oid, answer, sizeof answer, &answered) || answered < sizeof answer)
    return false;
  *medium = LoadLe32(answer);
  return true;
}

}  // namespace

bool ParseRegistryString(std::uint32_t type, const std::uint8_t* data, std::size_t size, std::wstring* out) {
  if (type != kRegSz && type != kRegExpandSz) return false;
  if (size > kRegistryStringBytes || size % 2 != 0) return false;
  out->clear();
  if (size == 0) return true;
  const std::size_t chars = size / 2;
  auto at = [data](std::size_t i) { return static_cast<wchar_t>(LoadLe16(data + 2 * i)); };
  if (at(chars - 1) != L'\0') return false;
  for (std::size_t i = 0; i < chars && at(i) != L'\0'; ++i) out->push_back(at(i));
  return true;
}

bool ReadRegistryString(MachineSeam& seam, RegKeyHandle key, const std::wstring& name, std::wstring* out) {
  std::uint8_t data[kRegistryStringBytes] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof data;
  if (seam.QueryValue(key, name, &type, data, &size) != kErrorSuccess) return false;
  return ParseRegistryString(type, data, size, out);
}

long DecimalValue(const std::wstring& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] < 0x80 && AsciiIsSpace(static_cast<unsigned>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == L'+' || text[i] == L'-')) negative = text[i++] == L'-';
  long long value = 0;
  for (; i < text.size() && text[i] >= L'0' && text[i] <= L'9'; ++i) {
    value = value * 10 + (text[i] - L'0');
    if (value > 0x7FFFFFFF) value = 0x80000000LL;  // saturate like strtol
  }
  if (negative) value = -value;
  return static_cast<long>(std::max<long long>(std::min<long long>(value, 0x7FFFFFFF), -0x7FFFFFFFLL - 1));
}

bool IsRejectedPhysicalMedium(std::uint32_t medium) {
  switch (medium) {
    case 2:
    case 3:
    case 7:
    case 8:
    case 10:
    case 12:
    case 16:
    case 17:
    case 18:
      return true;
    default:
      return false;
  }
}

bool IsWirelessPhysicalMedium(std::uint32_t medium) { return medium == 1 || medium == 9; }

void GetCpuTextM2(MachineIdEnv& env, std::string* out) {
  ScopedLock lock(env.cpuTextM2.lock);
  if (env.cpuTextM2.text[0] != '\0') {
    *out = env.cpuTextM2.text;
    return;
  }
  MachineSeam& seam = env.seam;
  const CpuidRegs leaf0 = seam.Cpuid(0);
  char vendor[32] = {};
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  const std::uint32_t signature = leaf0.eax >= 1 ? seam.Cpuid(1).eax : 0;
  char brand[64] = {};
  if (seam.Cpuid(0x80000000).eax >= 0x80000004) {
    for (std::uint32_t i = 0; i < 3; ++i) {
      const CpuidRegs r = seam.Cpuid(0x80000002 + i);
      std::memcpy(brand + 16 * i, &r.eax, 4);
      std::memcpy(brand + 16 * i + 4, &r.ebx, 4);
      std::memcpy(brand + 16 * i + 8, &r.ecx, 4);
      std::memcpy(brand + 16 * i + 12, &r.edx, 4);
    }
  }
  std::string vendorText = TrimBlanks(vendor);
  if (vendorText == "GenuineIotel") vendorText = "GenuineIntel";
  char text[160];
  std::snprintf(text, sizeof text, "%s,%x,%s", vendorText.c_str(), static_cast<unsigned>(signature),
                TrimBlanks(brand).c_str());
  *out = text;
  const std::size_t n = std::min(out->size(), sizeof env.cpuTextM2.text - 1);
  std::memcpy(env.cpuTextM2.text, out->data(), n);
  env.cpuTextM2.text[n] = '\0';
}

bool NdisQueryOid(MachineSeam& seam, DeviceHandle device, std::uint32_t oid, void* buffer, std::uint32_t size,
                  std::uint32_t* answered) {
  std::uint32_t returned = 0;
  if (!seam.DeviceControl(device, IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof oid, buffer, size, &returned))
    return false;
  *answered = std::min(returned, size);
  return returned != 0;
}

bool QueryAdapterMac(MachineSeam& seam, const std::wstring& serviceName, std::string* out, int* wireless) {
  const std::wstring path = L"\\\\.\\" + serviceName;
  if (path.size() > 259) return false;
  SeamDevice card(seam, seam.OpenDevice(path, kGenericRead, kShareRead | kShareWrite));
  if (!card) return false;

  std::uint32_t medium = 0;
  if (QueryMedium(seam, card.get(), OID_GEN_PHYSICAL_MEDIUM_EX, &medium) && medium != 0) {
    if (medium != kMediumEthernet) {
      *wireless = IsWirelessPhysicalMedium(medium) ? 1 : 0;
      if (!*wireless) return false;
    }
  } else if (QueryMedium(seam, card.get(), OID_GEN_PHYSICAL_MEDIUM, &medium)) {
    if (IsRejectedPhysicalMedium(medium)) return false;
    *wireless = IsWirelessPhysicalMedium(medium) ? 1 : 0;
  }

  std::uint8_t address[6] = {};
  std::uint32_t answered = 0;
  if (!NdisQueryOid(seam, card.get(), OID_802_3_PERMANENT_ADDRESS, address, sizeof address, &answered) ||
      answered < sizeof address)
    return false;
  *out = HexText(address, sizeof address, true);
  return true;
}

bool IsWirelessAdapterKey(MachineSeam& seam, RegKeyHandle subkey, int* wireless) {
  std::wstring text;
  if (ReadRegistryString(seam, subkey, L"DriverDesc", &text) &&
      AsciiContainsIgnoreCase(text, std::wstring(L"Wireless"))) {
    *wireless = 1;
    return true;
  }
  if (*wireless != 0) return true;
  SeamKey interfaces(seam, seam.OpenKey(subkey, L"NDI\\Interfaces", kKeyQueryValue));
  if (interfaces && ReadRegistryString(seam, interfaces.get(), L"LowerRange", &text) &&
      (AsciiContainsIgnoreCase(text, std::wstring(L"wlan")) ||
       AsciiContainsIgnoreCase(text, std::wstring(L"vwifi"))))
    *wireless = 1;
  return true;
}

bool FindNetAdapterClassKey(MachineSeam& seam, const std::wstring& serviceName, int* isPci, int* wireless) {
  *isPci = 0;
  *wireless = 0;
  SeamKey classKey(seam, seam.OpenKey(kHklm, kNetAdapterClassKey, kKeyEnumerateSubKeys));
  if (!classKey) return false;
  std::wstring name;
  for (std::uint32_t index = 0; index < 256 && seam.EnumSubKey(classKey.get(), index, &name); ++index) {
    SeamKey adapter(seam, seam.OpenKey(classKey.get(), name, kKeyQueryValue));
    if (!adapter) continue;
    std::wstring id;
    if (!ReadRegistryString(seam, adapter.get(), L"NetCfgInstanceId", &id) ||
        !AsciiEqualsIgnoreCase(id, serviceName))
      continue;
    std::wstring busType;
    if (ReadRegistryString(seam, adapter.get(), L"BusType", &busType) && DecimalValue(busType) == 5) {
      *isPci = 1;
      IsWirelessAdapterKey(seam, adapter.get(), wireless);
    }
    break;
  }
  return true;
}

bool GetMacFromNetworkCardsNdis(MachineSeam& seam, std::string* out) {
  SeamKey cards(seam, seam.OpenKey(kHklm, kNetworkCardsKey, kKeyEnumerateSubKeys));
  if (!cards) return false;
  std::string bestWired, bestWireless;
  std::wstring name;
  for (std::uint32_t index = 0; index < 100 && seam.EnumSubKey(cards.get(), index, &name); ++index) {
    SeamKey card(seam, seam.OpenKey(cards.get(), name, kKeyQueryValue));
    std::wstring service;
    if (!card || !ReadRegistryString(seam, card.get(), L"ServiceName", &service)) continue;
    int isPci = 0, wireless = 0;
    // Without the class key every card counts; with it only PCI cards do.
    if (FindNetAdapterClassKey(seam, service, &isPci, &wireless) && isPci == 0) continue;
    std::string mac;
    if (!QueryAdapterMac(seam, service, &mac, &wireless)) continue;
    std::string& best = wireless ? bestWireless : bestWired;
    if (best.empty() || mac < best) best = mac;
  }
  if (!bestWired.empty()) {
    *out = bestWired;
  } else if (!bestWireless.empty()) {
    *out = bestWireless;
  } else {
    return false;
  }
  return true;
}

bool ListPciNetAdapters(MachineSeam& seam, std::vector<std::wstring>* ids) {
  SeamKey classKey(seam, seam.OpenKey(kHklm, kNetAdapterClassKey, kKeyEnumerateSubKeys));
  if (!classKey) return false;
  std::wstring name;
  for (std::uint32_t index = 0; index < 256 && seam.EnumSubKey(classKey.get(), index, &name); ++index) {
    SeamKey adapter(seam, seam.OpenKey(classKey.get(), name, kKeyQueryValue));
    std::wstring busType, id;
    if (adapter && ReadRegistryString(seam, adapter.get(), L"BusType", &busType) &&
        DecimalValue(busType) == 5 && ReadRegistryString(seam, adapter.get(), L"NetCfgInstanceId", &id))
      ids->push_back(id);
  }
  return !ids->empty();
}

bool GetMacFromAdaptersInfo(MachineSeam& seam, std::string* out) {
  out->clear();
  std::vector<std::wstring> ids;
  if (!ListPciNetAdapters(seam, &ids)) return false;
  std::vector<AdapterRecord> records;
  if (seam.GetAdaptersInfo(&records) != 0) return false;

  std::string held;
  bool heldWireless = true;  // so that any wired card displaces what is held
  for (const AdapterRecord& record : records) {
    for (const std::wstring& id : ids) {
      if (record.addressLength != 6 || !AsciiEqualsIgnoreCase(seam.AnsiToWide(record.adapterName), id))
        continue;
      bool wireless;
      if (record.type == kAdapterTypeIeee80211) {
        wireless = true;
      } else if (record.type == kAdapterTypeEthernet) {
        wireless = AsciiContainsIgnoreCase(record.description, std::string("wifi")) ||
                   AsciiContainsIgnoreCase(record.description, std::string("wireless"));
      } else {
        continue;
      }
      if (wireless && !held.empty() && !heldWireless) continue;
      const std::string mac = HexText(record.address, 6, true);
      if (held.empty() || (heldWireless && !wireless) || mac < held) {
        held = mac;
        heldWireless = wireless;
      }
    }
  }
  *out = held;
  return !out->empty();
}

void FixAtaString(std::uint8_t* bytes, std::size_t length) {
  if (length < 2 || length % 2 != 0) return;
  std::size_t blanks = 0;
  while (blanks < length && bytes[blanks] == ' ') ++blanks;
  if (blanks > 0) {
    const std::size_t rest = length - blanks;
    if (rest < 2 || rest % 2 != 0) return;
    std::memmove(bytes, bytes + blanks, rest);
    std::memset(bytes + rest, ' ', blanks);
    length = rest;
  }
  for (std::size_t i = 0; i + 1 < length; i += 2) std::swap(bytes[i], bytes[i + 1]);
}

bool HexToBytes(const char* text, std::uint8_t* out, std::size_t digits) {
  for (std::size_t i = 0; i + 2 <= digits; i += 2) {
    const int high = AsciiHexValue(static_cast<unsigned char>(text[i]));
    const int low = AsciiHexValue(static_cast<unsigned char>(text[i + 1]));
    if (high < 0 || low < 0) return false;
    out[i / 2] = static_cast<std::uint8_t>(high << 4 | low);
  }
  return true;
}

void NormalizeDescriptorSerial(const std::string& serial, std::string* diskText, bool windows7OrOlder) {
  const std::size_t length = std::strlen(serial.c_str());
  if (length < 4 || length > 40) return;
  std::uint8_t buffer[48] = {};
  const bool allHex = std::all_of(serial.begin(), serial.begin() + length,
                                  [](char c) { return AsciiHexValue(static_cast<unsigned char>(c)) >= 0; });
  if (length == 40 && allHex) {
    HexToBytes(serial.c_str(), buffer, 40);
  } else {
    std::memcpy(buffer, serial.data(), length);
  }
  if (windows7OrOlder) FixAtaString(buffer, std::strlen(reinterpret_cast<const char*>(buffer)));
  *diskText = TrimSpace(TextInBytes(buffer, sizeof buffer));
}

bool IsDescriptorValid(const std::uint8_t* answer, std::size_t returned) {
  if (!answer) return false;
  const LeBytes descriptor(answer, returned);
  const std::uint32_t size = descriptor.U32ZeroPadded(kDescSize);
  return descriptor.U32ZeroPadded(kDescSerialNumberOffset) < size &&
         descriptor.U32ZeroPadded(kDescVendorIdOffset) < size &&
         descriptor.U32ZeroPadded(kDescProductIdOffset) < size;
}

bool IsDescriptorSkipped(const std::uint8_t* answer, std::size_t returned) {
  if (returned > kDescRemovableMedia && answer[kDescRemovableMedia] != 0) return true;
  switch (LeBytes(answer, returned).U32ZeroPadded(kDescBusType)) {
    case 1:   // SCSI
    case 4:   // IEEE 1394
    case 7:   // USB
    case 10:  // SAS
    case 14:  // virtual
    case 15:  // file-backed virtual
      return true;
    default:
      return false;
  }
}

std::string DiskTextFromDescriptor(const std::uint8_t* answer, std::size_t returned, bool windows7OrOlder) {
  if (!IsDescriptorValid(answer, returned)) return std::string();
  const LeBytes descriptor(answer, returned);
  std::string disk;
  const std::uint32_t serialOffset = descriptor.U32ZeroPadded(kDescSerialNumberOffset);
  if (serialOffset != 0)
    NormalizeDescriptorSerial(DescriptorText(answer, returned, serialOffset, 259), &disk, windows7OrOlder);
  if (disk.empty()) return disk;
  std::string vendorProduct;
  const std::uint32_t vendorOffset = descriptor.U32ZeroPadded(kDescVendorIdOffset);
  const std::uint32_t productOffset = descriptor.U32ZeroPadded(kDescProductIdOffset);
  if (vendorOffset != 0) vendorProduct += DescriptorText(answer, returned, vendorOffset, 259);
  vendorProduct = TrimBlanks(vendorProduct);
  if (productOffset != 0)
    vendorProduct += DescriptorText(answer, returned, productOffset, 259 - vendorProduct.size());
  vendorProduct = TrimBlanks(vendorProduct);
  return disk + vendorProduct;
}

void AtaSerialAndModel(const std::uint8_t* identify, std::size_t size, std::string* serial,
                       std::string* model) {
  auto field = [&](std::size_t at, std::size_t length) {
    std::uint8_t bytes[40] = {};
    for (std::size_t i = 0; i < length; ++i) bytes[i] = at + i < size ? identify[at + i] : 0;
    FixAtaString(bytes, length);
    return TrimSpace(TextInBytes(bytes, length));
  };
  *serial = field(20, 20);
  *model = field(54, 40);
}

bool GetSmartSerialAndModel(MachineSeam& seam, int drive, std::string* serial, std::string* model) {
  SeamDevice disk(seam, seam.OpenDevice(PhysicalDrivePath(drive), kGenericRead | kGenericWrite,
                                        kShareRead | kShareWrite));
  if (!disk) return false;
  std::uint8_t version[kSmartVersionSize] = {};
  std::uint32_t returned = 0;
  if (!seam.DeviceControl(disk.get(), SMART_GET_VERSION, nullptr, 0, version, sizeof version, &returned))
    return false;
  std::uint8_t command[32] = {};
  command[kSendCmdCommand] = ATA_IDENTIFY_DEVICE;
  std::uint8_t answer[529] = {};
  if (!seam.DeviceControl(disk.get(), SMART_RCV_DRIVE_DATA, command, sizeof command, answer, sizeof answer,
                          &returned))
    return false;
  const std::size_t got = std::min<std::size_t>(returned, sizeof answer);
  const std::size_t identifyBytes = got > kSendCmdOutHeader ? got - kSendCmdOutHeader : 0;
  AtaSerialAndModel(answer + kSendCmdOutHeader, identifyBytes, serial, model);
  return true;
}

bool GetDiskTextM2(MachineIdEnv& env, std::string* out) {
  MachineSeam& seam = env.seam;
  out->clear();
  for (int drive = 0; drive < 16; ++drive) {
    std::uint8_t answer[1000] = {};
    std::uint32_t returned = 0;
    {
      SeamDevice disk(seam, seam.OpenDevice(PhysicalDrivePath(drive), 0, kShareRead | kShareWrite));
      if (!disk) continue;
      const std::uint8_t query[12] = {};  // StorageDeviceProperty, PropertyStandardQuery
      if (!seam.DeviceControl(disk.get(), IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof query, answer,
                              sizeof answer, &returned))
        continue;
    }
    const std::size_t got = std::min<std::size_t>(returned, sizeof answer);
    if (IsDescriptorSkipped(answer, got)) continue;

    std::string serial, model;
    if (GetSmartSerialAndModel(seam, drive, &serial, &model) && !serial.empty()) {
      *out = serial + model;
      return true;
    }
    const OsVersionRecord& v = env.OsVersion().version();
    const bool windows7OrOlder = v.major < 6 || (v.major == 6 && v.minor < 2);
    *out = DiskTextFromDescriptor(answer, got, windows7OrOlder);
    if (!out->empty()) return true;
  }
  return false;
}

}  // namespace machineid
