#include "machineid/machine_id_m2.h"

#include <openssl/sha.h>

#include <cstdio>
#include <cstring>

#include "machineid/ascii_text.h"
#include "machineid/hardware_probes.h"
#include "util/product_names.h"

namespace machineid {
namespace {

const std::wstring kFallbackPrefix = L"ffffffff";

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// strtoul's reading of a hexadecimal text: white space, a sign, an optional 0x, digits.
unsigned long HexValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && AsciiIsSpace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // "0x" with no digit after it reads as the 0 before it, which is the same value.
  if (i + 1 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X')) i += 2;
  unsigned long value = 0;
  for (; i < text.size(); ++i) {
    const int digit = AsciiHexValue(static_cast<unsigned char>(text[i]));
    if (digit < 0) break;
    value = value * 16 + static_cast<unsigned long>(digit);
  }
  return negative ? 0ul - value : value;
}

}  // namespace

std::uint8_t Crc8Step(std::uint8_t reg, std::uint8_t byte) {
  reg ^= byte;
  for (int bit = 0; bit < 8; ++bit)
    reg = (reg & 1) ? static_cast<std::uint8_t>((reg >> 1) ^ 0x8C) : static_cast<std::uint8_t>(reg >> 1);
  return reg;
}

std::uint8_t CheckByte(const std::uint8_t* bytes, std::size_t length) {
  std::uint8_t reg = 0;
  for (std::size_t i = 0; i < length; ++i) reg = Crc8Step(reg, bytes[i]);
  return reg;
}

std::string Sha1Hex(const std::uint8_t* bytes, std::size_t length) {
  // Init, update, final: OpenSSL's one-shot SHA1() goes through its provider machinery, which
  // would add megabytes to the setup.
  unsigned char digest[SHA_DIGEST_LENGTH];
  SHA_CTX context;
  SHA1_Init(&context);
  SHA1_Update(&context, bytes, length);
  SHA1_Final(digest, &context);
  return HexText(digest, sizeof digest, false);
}

bool MakeFallbackId(MachineSeam& seam, std::wstring* out) {
  std::uint8_t guid[16];
  if (!seam.CreateGuid(guid)) return false;
  *out = kFallbackPrefix + Widen(HexText(guid, sizeof guid, false));
  return true;
}

bool DeriveMachineIdM2(MachineSeam& seam, const HardwareParts& parts, std::wstring* out, bool elevated) {
  std::uint8_t flags = static_cast<std::uint8_t>(parts.flags);
  out->clear();
  bool hardware = false;
  if (parts.flags & (MID2_PART_MAC | MID2_PART_DISK)) {
    std::string input;
    if (parts.flags & MID2_PART_MAC) input += parts.mac;
    if (parts.flags & MID2_PART_DISK) input += parts.disk;
    if (parts.flags & MID2_PART_CPU) input += parts.cpu;
    *out = Widen(Sha1Hex(reinterpret_cast<const std::uint8_t*>(input.data()), input.size()));
    flags |= MID2_FROM_HARDWARE;
    hardware = true;
  } else if (MakeFallbackId(seam, out)) {
    flags = MID2_FROM_GUID;
  }

  if (out->empty()) {
    *out = kZeroId;
  } else if (!elevated && !AsciiStartsWithIgnoreCase(*out, kFallbackPrefix)) {
    out->replace(0, 8, L"eeeeeeee");
  }
  char hex[8];
  std::snprintf(hex, sizeof hex, "%02x", flags);
  const std::uint8_t check = CheckByte(seam.WideToAnsi(*out) + hex);
  std::snprintf(hex, sizeof hex, "%02x%02x", flags, check);
  *out += Widen(hex);
  return hardware;
}

void CollectHardwareParts(MachineIdEnv& env, HardwareParts* parts, std::uint32_t wanted) {
  wanted &= ~parts->flags;
  if (wanted & MID2_PART_MAC) {
    if ((GetMacFromNetworkCardsNdis(env.seam, &parts->mac) ||
         GetMacFromAdaptersInfo(env.seam, &parts->mac)) &&
        !parts->mac.empty())
      parts->flags |= MID2_PART_MAC;
  }
  if (wanted & MID2_PART_DISK) {
    if (GetDiskTextM2(env, &parts->disk) && !parts->disk.empty()) parts->flags |= MID2_PART_DISK;
  }
  if (wanted & MID2_PART_CPU) {
    GetCpuTextM2(env, &parts->cpu);
    if (!parts->cpu.empty()) parts->flags |= MID2_PART_CPU;
  }
}

bool ValidateM2Cache(std::uint32_t type, const std::uint8_t* data, std::size_t size,
                     const std::function<std::string(const std::wstring&)>& toAnsi, std::wstring* value) {
  if (type != kRegSz && type != kRegExpandSz) return false;
  if (size != 90) return false;  // 44 characters and the terminator
  std::wstring text;
  for (std::size_t i = 0; i < 45; ++i) {
    const wchar_t c = static_cast<wchar_t>(LoadLe16(data + 2 * i));
    if (i == 44) {
      if (c != L'\0') return false;
    } else if (c == L'\0') {
      break;
    } else {
      text.push_back(c);
    }
  }
  const std::string ansi = toAnsi(text);
  // The check covers 42 bytes; a shorter text has none to check.
  if (ansi.size() < 42) return false;
  if (HexValue(ansi.substr(42)) != CheckByte(reinterpret_cast<const std::uint8_t*>(ansi.data()), 42))
    return false;
  *value = text;
  return true;
}

bool ReadMachineIdM2Cache(MachineSeam& seam, std::wstring* cached, bool* isFallback) {
  *isFallback = false;
  SeamKey key(seam, seam.OpenKey(kHklm, product::kMachineIdCacheKey, kKeyQueryValue | kKeyWow64_32));
  if (!key) return false;
  std::uint8_t data[100] = {};
  std::uint32_t type = 0;
  std::uint32_t size = sizeof data;
  if (seam.QueryValue(key.get(), L"m2", &type, data, &size) != kErrorSuccess || size > sizeof data)
    return false;
  if (!ValidateM2Cache(
          type, data, size, [&seam](const std::wstring& w) { return seam.WideToAnsi(w); }, cached))
    return false;
  *isFallback = AsciiStartsWithIgnoreCase(*cached, kFallbackPrefix);
  return true;
}

bool WriteMachineIdM2Cache(MachineSeam& seam, const std::wstring& fresh, const std::wstring& cached) {
  SeamKey key(seam, seam.OpenKey(kHklm, product::kMachineIdCacheKey, kKeySetValue | kKeyWow64_32));
  if (!key) return false;
  if (!cached.empty() && !AsciiEqualsIgnoreCase(cached, fresh)) {
    const std::vector<std::uint8_t> old = Utf16Bytes(cached);
    seam.SetValue(key.get(), L"m2_old", kRegSz, old.data(), static_cast<std::uint32_t>(old.size()));
  }
  const std::vector<std::uint8_t> value = Utf16Bytes(fresh);  // the terminator included
  return seam.SetValue(key.get(), L"m2", kRegSz, value.data(), static_cast<std::uint32_t>(value.size())) ==
         kErrorSuccess;
}

int ComputeMachineIdM2(MachineIdEnv& env, std::wstring* result) {
  MachineSeam& seam = env.seam;
  bool elevated = true;
  IsProcessElevated(env, &elevated);

  std::wstring cached;
  bool cachedIsFallback = false;
  const bool valid = ReadMachineIdM2Cache(seam, &cached, &cachedIsFallback);
  if (valid && (!elevated || QuerySelfProtection(seam, seam.CurrentProcessId(), 1) == 0)) {
    *result = cached;
    return 1;
  }

  HardwareParts parts;
  CollectHardwareParts(env, &parts, MID2_ALL_PARTS);
  const std::uint32_t first = parts.flags;
  const bool foundMacOrDisk = (first & (MID2_PART_MAC | MID2_PART_DISK)) != 0;
  if (!foundMacOrDisk && valid && cachedIsFallback) {
    *result = cached;  // a cached fallback id stays while no MAC or disk is found
    return 1;
  }

  std::wstring pending;
  if (foundMacOrDisk && valid) {
    DeriveMachineIdM2(seam, parts, &pending, elevated);
    if (AsciiEqualsIgnoreCase(pending, cached)) {
      *result = pending;
      return 1;
    }
  }

  bool retried = false;
  if ((first & (MID2_PART_MAC | MID2_PART_DISK)) != (MID2_PART_MAC | MID2_PART_DISK)) {
    seam.Sleep(kM2RetryDelayMs);
    CollectHardwareParts(env, &parts, MID2_ALL_PARTS);
    retried = true;
  }
  if (!pending.empty() && (!retried || parts.flags == first)) {
    *result = pending;
  } else {
    DeriveMachineIdM2(seam, parts, result, elevated);
  }
  WriteMachineIdM2Cache(seam, *result, cached);
  return 1;
}

}  // namespace machineid
