// Machine identifier m2: 40 hex digits (SHA-1 of hardware texts, a GUID-based fallback or the zero
// id), a flags byte and a CRC-8 check byte, cached in "m2"; and the policy that decides when the
// cached value is trusted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "machineid/machine_env.h"

namespace machineid {

constexpr std::uint32_t MID2_PART_MAC = 0x01;
constexpr std::uint32_t MID2_PART_DISK = 0x02;
constexpr std::uint32_t MID2_PART_CPU = 0x08;
constexpr std::uint32_t MID2_FROM_GUID = 0x10;
constexpr std::uint32_t MID2_FROM_HARDWARE = 0x20;
constexpr std::uint32_t MID2_ALL_PARTS = MID2_PART_MAC | MID2_PART_DISK | MID2_PART_CPU;

constexpr wchar_t kZeroId[] = L"0000000000000000000000000000000000000000";
constexpr std::uint32_t kM2RetryDelayMs = 500;

struct HardwareParts {
  std::string mac;
  std::string disk;
  std::string cpu;
  std::uint32_t flags = 0;
};

std::uint8_t Crc8Step(std::uint8_t reg, std::uint8_t byte);
std::uint8_t CheckByte(const std::uint8_t* bytes, std::size_t length);
inline std::uint8_t CheckByte(const std::string& s) {
  return CheckByte(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}
std::string Sha1Hex(const std::uint8_t* bytes, std::size_t length);

// "ffffffff" and the GUID's 16 bytes as they lie in memory; false when no GUID could be made.
bool MakeFallbackId(MachineSeam& seam, std::wstring* out);
// out becomes the 44-character m2 of the record; true only for a hardware identifier.
bool DeriveMachineIdM2(MachineSeam& seam, const HardwareParts& parts, std::wstring* out, bool elevated);
// Probes the wanted parts that the record still lacks.
void CollectHardwareParts(MachineIdEnv& env, HardwareParts* parts, std::uint32_t wanted);

// A value of "m2" as RegQueryValueExW returned it (size bytes): the cached m2 when it is a
// terminated REG_SZ or REG_EXPAND_SZ of 44 characters whose check byte holds.
bool ValidateM2Cache(std::uint32_t type, const std::uint8_t* data, std::size_t size,
                     const std::function<std::string(const std::wstring&)>& toAnsi, std::wstring* value);
bool ReadMachineIdM2Cache(MachineSeam& seam, std::wstring* cached, bool* isFallback);
bool WriteMachineIdM2Cache(MachineSeam& seam, const std::wstring& fresh, const std::wstring& cached);

// The policy: the cached m2 while it may be trusted, else probe, derive and store. Always 1.
int ComputeMachineIdM2(MachineIdEnv& env, std::wstring* result);

}  // namespace machineid
