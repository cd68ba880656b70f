// The devices the machine is asked about, their control codes, OIDs and answer layouts (some are
// missing from mingw's headers, and the platform-neutral code has none), and the registry key that
// lists the network cards. One place for machineid/ and trust/.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace machine {

// "\\.\PhysicalDrive<n>".
inline std::wstring PhysicalDrivePath(int n) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(n); }
// The maker's self-protection driver and its one query: the process id in, a u32 out (non-zero: it
// vouches for the process).
constexpr wchar_t kSelfProtectionDevice[] = L"\\\\.\\TavrinSelfProtection";
constexpr std::uint32_t IOCTL_SELFPROTECTION_QUERY = 0x0022204C;
// Windows' list of network cards: one subkey per card, its "ServiceName" the device name.
constexpr wchar_t kNetworkCardsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
// A network card's device: "\\.\" followed by its service name.
constexpr wchar_t kNetworkCardDevicePrefix[] = L"\\\\.\\";

constexpr std::uint32_t SMART_GET_VERSION = 0x00074080;
constexpr std::uint32_t SMART_RCV_DRIVE_DATA = 0x0007C088;
constexpr std::uint32_t IOCTL_SCSI_MINIPORT = 0x0004D008;
constexpr std::uint32_t IOCTL_SCSI_MINIPORT_IDENTIFY = 0x001B0501;
constexpr std::uint32_t IOCTL_STORAGE_QUERY_PROPERTY = 0x002D1400;
constexpr std::uint32_t IOCTL_NDIS_QUERY_GLOBAL_STATS = 0x00170002;

constexpr std::uint32_t OID_802_3_PERMANENT_ADDRESS = 0x01010101;
constexpr std::uint32_t OID_GEN_PHYSICAL_MEDIUM = 0x00010202;
constexpr std::uint32_t OID_GEN_PHYSICAL_MEDIUM_EX = 0x00010213;

constexpr std::uint8_t ATA_IDENTIFY_DEVICE = 0xEC;
constexpr std::uint8_t ATA_IDENTIFY_PACKET_DEVICE = 0xA1;

// GETVERSIONINPARAMS: 24 bytes, the IDE device map at byte 3.
constexpr std::size_t kSmartVersionSize = 24;
constexpr std::size_t kSmartVersionDeviceMap = 3;
// SENDCMDINPARAMS (packed): buffer size u32, IDEREGS (features, sector count, sector number,
// cylinder low, cylinder high, drive/head, command, reserved), drive number, 3 + 16 reserved bytes.
constexpr std::size_t kSendCmdBufferSize = 0;
constexpr std::size_t kSendCmdFeatures = 4;
constexpr std::size_t kSendCmdSectorCount = 5;
constexpr std::size_t kSendCmdSectorNumber = 6;
constexpr std::size_t kSendCmdDriveHead = 9;
constexpr std::size_t kSendCmdCommand = 10;
constexpr std::size_t kSendCmdDriveNumber = 12;
// SENDCMDOUTPARAMS: buffer size u32 and DRIVERSTATUS, then the 512 IDENTIFY bytes.
constexpr std::size_t kSendCmdOutHeader = 16;
constexpr std::size_t kIdentifySize = 512;
// SRB_IO_CONTROL: header length, "SCSIDISK", time-out, control code, return code, length.
constexpr std::size_t kSrbIoControlSize = 28;

// STORAGE_DEVICE_DESCRIPTOR fields, and its fixed part (40 bytes, the strings follow it).
constexpr std::size_t kDescFixedSize = 40;
constexpr std::size_t kDescSize = 4;
constexpr std::size_t kDescRemovableMedia = 10;
constexpr std::size_t kDescVendorIdOffset = 12;
constexpr std::size_t kDescProductIdOffset = 16;
constexpr std::size_t kDescSerialNumberOffset = 24;
constexpr std::size_t kDescBusType = 28;

}  // namespace machine
