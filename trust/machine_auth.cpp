#include "trust/machine_auth.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "util/device_codes.h"
#include "util/le_bytes.h"
#include "util/machine_seam.h"

namespace {

bool Printable(unsigned char c) { return c >= 0x20 && c <= 0x7E; }

constexpr int kFingerprintDrives = 16;
constexpr uint32_t kDiskAnswerSize = 10240;
constexpr uint32_t kServiceNameBuffer = 512;

}  // namespace

// Reads like swscanf with "%hu-%hu-%hu %hu:%hu:%hu" (a number may start with "+", as %hu allows),
// except that a "-" sign is refused (it would wrap) and a number must not exceed 65535.
bool ParseRecordDateFields(const wchar_t* text, uint16_t fields[6]) {
  std::memset(fields, 0, 6 * sizeof(uint16_t));
  if (text == nullptr) return false;
  static const wchar_t after[5] = {L'-', L'-', L' ', L':', L':'};
  const wchar_t* p = text;
  int count = 0;
  for (; count < 6; ++count) {
    while (*p == L' ' || *p == L'\t' || *p == L'\n' || *p == L'\r') ++p;
    if (*p == L'-') return false;  // a negative number is no date field (and would wrap)
    if (*p == L'+') ++p;
    if (*p < L'0' || *p > L'9') break;
    uint32_t v = 0;
    while (*p >= L'0' && *p <= L'9') {
      v = v * 10 + uint32_t(*p - L'0');
      if (v > 65535) return false;
      ++p;
    }
    fields[count] = uint16_t(v);
    if (count == 5) continue;
    const wchar_t sep = after[count];
    if (sep == L' ') continue;  // the blank matches any run of white space, also none
    if (*p != sep) {
      ++count;
      break;
    }
    ++p;
  }
  return count == 3 || count == 6;
}

bool AppendStringTlv(uint8_t* dest, size_t capacity, uint16_t type, const wchar_t* text,
                     size_t* entryLength) {
  const size_t chars = std::wcslen(text);
  const size_t length = 4 + 2 * chars + 2;
  if (capacity <= 5 || length > capacity || length > 0xFFFF) return false;
  dest[0] = uint8_t(type);
  dest[1] = uint8_t(type >> 8);
  dest[2] = uint8_t(length);
  dest[3] = uint8_t(length >> 8);
  for (size_t i = 0; i <= chars; ++i) {
    const uint16_t c = i < chars ? uint16_t(text[i]) : 0;
    dest[4 + 2 * i] = uint8_t(c);
    dest[5 + 2 * i] = uint8_t(c >> 8);
  }
  *entryLength = length;
  return true;
}

static int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0xFF;
}

int DecodeHexText(char* out, size_t capacity, const char* text, size_t* decoded) {
  *decoded = 0;
  for (const char* p = text;; p += 2) {
    if (p[0] == 0) return 0;
    if (p[1] == 0) return 1;
    if (!Printable(static_cast<unsigned char>(p[0])) || !Printable(static_cast<unsigned char>(p[1])))
      return 0;
    if (capacity < 2) return 2;
    const int hi = HexDigitValue(p[0]), lo = HexDigitValue(p[1]);
    if (hi == 0xFF || lo == 0xFF) return 1;
    const unsigned char byte = static_cast<unsigned char>(hi * 16 + lo);
    if (!Printable(byte)) return 1;
    *out++ = char(byte);
    --capacity;
    ++*decoded;
  }
}

int AppendFingerprintPart(const char* prefix, char* buffer, size_t capacity, const char* value) {
  if (value == nullptr || !Printable(static_cast<unsigned char>(value[0]))) return 0;
  const size_t prefixLen = prefix ? std::strlen(prefix) : 0;
  if (prefixLen + 1 > capacity) return -1;
  std::memcpy(buffer, prefix, prefixLen);
  char* out = buffer + prefixLen;
  capacity -= prefixLen;
  size_t decoded = 0;
  switch (DecodeHexText(out, capacity, value, &decoded)) {
    case 0:
      out[decoded] = 0;
      return int(prefixLen + decoded);
    case 2:
      return -1;
    default: {
      size_t n = 0;
      while (capacity - n > 1 && Printable(static_cast<unsigned char>(value[n]))) {
        out[n] = value[n];
        ++n;
      }
      out[n] = 0;
      if (Printable(static_cast<unsigned char>(value[n]))) {
        buffer[0] = 0;
        return -1;
      }
      return int(prefixLen + n);
    }
  }
}

std::string JoinFingerprint(const FingerprintParts& parts) {
  std::string text = parts.cpu;
  for (const std::string* part : {&parts.disk, &parts.mac}) {
    if (part->empty()) continue;
    text += '|';
    text.append(*part, 1, std::string::npos);
  }
  return text;
}

size_t BuildMachineAuthorizationBlob(uint8_t* blob, size_t capacity, const wchar_t* operatorText,
                                     const wchar_t* issueDate, const wchar_t* expirationDate,
                                     const uint8_t digest[16]) {
  size_t used = 0;
  const struct {
    uint16_t type;
    const wchar_t* text;
  } texts[] = {{10, operatorText}, {11, issueDate}, {12, expirationDate}};
  for (const auto& t : texts) {
    if (t.text == nullptr) continue;
    size_t n = 0;
    if (!AppendStringTlv(blob + used, capacity - used, t.type, t.text, &n)) return 0;
    used += n;
  }
  if (capacity - used < 20) return 0;
  blob[used] = 14;
  blob[used + 1] = 0;
  blob[used + 2] = 20;
  blob[used + 3] = 0;
  std::memcpy(blob + used + 4, digest, 16);
  return used + 20;
}

std::string CpuFingerprintPart(machine::MachineSeam& seam) {
  if (!seam.HasCpuid()) return std::string();
  const machine::CpuidRegs leaf0 = seam.Cpuid(0);
  if (leaf0.eax < 1) return std::string();
  char vendor[13];
  std::memcpy(vendor, &leaf0.ebx, 4);
  std::memcpy(vendor + 4, &leaf0.edx, 4);
  std::memcpy(vendor + 8, &leaf0.ecx, 4);
  vendor[12] = 0;
  const machine::CpuidRegs leaf1 = seam.Cpuid(1);
  char text[64];
  std::snprintf(text, sizeof(text), "%s:%llX", vendor,
                (static_cast<unsigned long long>(leaf1.edx) << 32) | leaf1.eax);
  return text;
}

int DiskFingerprintPart(machine::MachineSeam& seam, std::string* part, size_t capacity) {
  std::unique_ptr<uint8_t[]> answer(new (std::nothrow) uint8_t[kDiskAnswerSize]);
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[capacity]);
  if (!answer || !buffer) return -1;
  // STORAGE_PROPERTY_QUERY: StorageDeviceProperty, PropertyStandardQuery, no further parameters.
  const uint8_t query[12] = {};
  for (int drive = 0; drive < kFingerprintDrives; ++drive) {
    machine::SeamDevice disk(seam, seam.OpenDevice(machine::PhysicalDrivePath(drive), 0,
                                                   machine::kShareRead | machine::kShareWrite));
    if (!disk) continue;
    std::memset(answer.get(), 0, kDiskAnswerSize);
    uint32_t got = 0;
    if (!seam.DeviceControl(disk.get(), machine::IOCTL_STORAGE_QUERY_PROPERTY, query, sizeof(query),
                            answer.get(), kDiskAnswerSize, &got))
      continue;
    if (got > kDiskAnswerSize) got = kDiskAnswerSize;
    const LeBytes descriptor(answer.get(), got);
    uint32_t serialOffset = 0;
    if (got < machine::kDescFixedSize || !descriptor.U32(machine::kDescSerialNumberOffset, &serialOffset) ||
        serialOffset == 0 || serialOffset >= got)
      continue;
    answer[kDiskAnswerSize - 1] = 0;
    const int n = AppendFingerprintPart("DISKID:", buffer.get(), capacity,
                                        reinterpret_cast<const char*>(answer.get() + serialOffset));
    if (n < 0) return -1;
    if (n > 0) {
      part->assign(buffer.get(), size_t(n));
      return n;
    }
  }
  return 0;
}

namespace {

// The permanent address of the card's device as b0 * 2^40 + ... + b5; 0 when it does not answer.
uint64_t PermanentMacAddress(machine::MachineSeam& seam, const std::string& devicePath) {
  machine::SeamDevice card(
      seam, seam.OpenDevice(seam.AnsiToWide(devicePath), machine::kGenericRead, machine::kShareRead));
  if (!card) return 0;
  const uint32_t oid = machine::OID_802_3_PERMANENT_ADDRESS;
  uint8_t mac[8] = {};
  uint32_t got = 0;
  if (!seam.DeviceControl(card.get(), machine::IOCTL_NDIS_QUERY_GLOBAL_STATS, &oid, sizeof(oid), mac,
                          sizeof(mac), &got))
    return 0;
  uint64_t v = 0;
  for (int i = 0; i < 6; ++i) v = (v << 8) | mac[i];
  return v;
}

}  // namespace

int MacFingerprintPart(machine::MachineSeam& seam, std::string* part, size_t capacity) {
  machine::SeamKey cards(seam, seam.OpenKey(machine::kHklm, machine::kNetworkCardsKey,
                                            machine::kKeyRead | machine::kKeyWow64_64));
  if (!cards) return 0;
  uint64_t best = 0;
  std::wstring name;
  for (uint32_t i = 0; seam.EnumSubKey(cards.get(), i, &name); ++i) {
    machine::SeamKey card(seam, seam.OpenKey(cards.get(), name, machine::kKeyRead | machine::kKeyWow64_64));
    if (!card) continue;
    // The device path is "\\.\" and the service name, read as ANSI text right after it.
    char device[kServiceNameBuffer] = "\\\\.\\";
    uint32_t size = sizeof(device) - 5;
    uint32_t type = 0;
    if (seam.QueryValueA(card.get(), "ServiceName", &type, device + 4, &size) != machine::kErrorSuccess ||
        type != machine::kRegSz)
      continue;
    device[4 + size] = 0;
    const uint64_t mac = PermanentMacAddress(seam, device);
    if (mac >= best) best = mac;
  }
  if (best == 0) return 0;
  char hex[24];
  std::snprintf(hex, sizeof(hex), "%012llX", static_cast<unsigned long long>(best));
  // "MAC:" and twelve digits at most: a larger capacity changes nothing.
  char buffer[64];
  const int n = AppendFingerprintPart("MAC:", buffer, std::min(capacity, sizeof(buffer)), hex);
  if (n > 0) part->assign(buffer, size_t(n));
  return n;
}

bool ProbeFingerprintParts(machine::MachineSeam& seam, FingerprintParts* parts) {
  parts->cpu = CpuFingerprintPart(seam);
  // The separator takes the place of a part's first character, so the lengths add up as written.
  size_t left = kFingerprintTextSize - parts->cpu.size();
  if (DiskFingerprintPart(seam, &parts->disk, left) < 0) return false;
  left -= parts->disk.size();
  return MacFingerprintPart(seam, &parts->mac, left) >= 0;
}
