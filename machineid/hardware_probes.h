// The hardware probes of m2: network cards (NDIS permanent address, else IP Helper), the system
// disk (SMART IDENTIFY, else the storage descriptor) and the processor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "machineid/machine_env.h"

namespace machineid {

constexpr wchar_t kNetAdapterClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";

void GetCpuTextM2(MachineIdEnv& env, std::string* out);
bool GetMacFromNetworkCardsNdis(MachineSeam& seam, std::string* out);
bool GetMacFromAdaptersInfo(MachineSeam& seam, std::string* out);
bool GetDiskTextM2(MachineIdEnv& env, std::string* out);

bool FindNetAdapterClassKey(MachineSeam& seam, const std::wstring& serviceName, int* isPci, int* wireless);
bool IsWirelessAdapterKey(MachineSeam& seam, RegKeyHandle subkey, int* wireless);
bool QueryAdapterMac(MachineSeam& seam, const std::wstring& serviceName, std::string* out, int* wireless);
bool ListPciNetAdapters(MachineSeam& seam, std::vector<std::wstring>* ids);
// IOCTL_NDIS_QUERY_GLOBAL_STATS: true with the count of bytes the card answered (at least 1).
bool NdisQueryOid(MachineSeam& seam, DeviceHandle device, std::uint32_t oid, void* buffer, std::uint32_t size,
                  std::uint32_t* answered);
bool IsRejectedPhysicalMedium(std::uint32_t medium);
bool IsWirelessPhysicalMedium(std::uint32_t medium);

// A registry string as the probes accept it: REG_SZ or REG_EXPAND_SZ, even size, terminated within
// its size (zero bytes: the empty text), at most 260 characters with the terminator.
bool ParseRegistryString(std::uint32_t type, const std::uint8_t* data, std::size_t size, std::wstring* out);
bool ReadRegistryString(MachineSeam& seam, RegKeyHandle key, const std::wstring& name, std::wstring* out);
// strtol's reading of a decimal text: leading white space, a sign, digits up to the first other character.
long DecimalValue(const std::wstring& text);

bool GetSmartSerialAndModel(MachineSeam& seam, int drive, std::string* serial, std::string* model);
// The disk text of one storage device descriptor answer (returned bytes of a 1000-byte buffer),
// empty when its serial does not give one.
std::string DiskTextFromDescriptor(const std::uint8_t* answer, std::size_t returned, bool windows7OrOlder);
bool IsDescriptorSkipped(const std::uint8_t* answer, std::size_t returned);
bool IsDescriptorValid(const std::uint8_t* answer, std::size_t returned);
void NormalizeDescriptorSerial(const std::string& serial, std::string* diskText, bool windows7OrOlder);
void FixAtaString(std::uint8_t* bytes, std::size_t length);
bool HexToBytes(const char* text, std::uint8_t* out, std::size_t digits);
// Serial and model of an IDENTIFY answer (the SMART answer's bytes after its 16-byte header).
void AtaSerialAndModel(const std::uint8_t* identify, std::size_t size, std::string* serial,
                       std::string* model);

}  // namespace machineid
