// Where the fields of a PE image's headers lie, as the image format lays them out: the DOS header,
// the PE signature and file header at e_lfanew, the optional header after them (PE32 and PE32+),
// the section table, and the resource directory's records. Every reader of PE headers in the
// project (util/pe_resource, trust/pe_parser) takes its offsets from here. Platform-neutral.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pe {

// DOS header, at the start of the file.
constexpr size_t kDosHeaderSize = 64;
constexpr size_t kDosMagic = 0;              // u16
constexpr size_t kDosLfanew = 0x3C;          // i32: file offset of the PE signature
constexpr uint16_t kDosMagicValue = 0x5A4D;  // "MZ"

// At e_lfanew: the signature, then the file header, then the optional header.
constexpr uint32_t kPeSignatureValue = 0x00004550;  // "PE\0\0"
constexpr size_t kPeSignatureSize = 4;
constexpr size_t kFileHeaderSize = 20;
constexpr size_t kFileNumberOfSections = 2;       // u16, from the file header's start
constexpr size_t kFileSizeOfOptionalHeader = 16;  // u16
// The optional header's offset from e_lfanew.
constexpr size_t kOptionalHeaderOffset = kPeSignatureSize + kFileHeaderSize;

// Optional header, offsets from its start.
constexpr size_t kOptMagic = 0;  // u16
constexpr uint16_t kPe32Magic = 0x10B;
constexpr uint16_t kPe32PlusMagic = 0x20B;
constexpr size_t kOptSizeOfImage = 56;  // u32
constexpr size_t kOptCheckSum = 64;     // u32
constexpr size_t kOptSubsystem = 68;    // u16
constexpr uint16_t kSubsystemNative = 1;
// NumberOfRvaAndSizes and the data directory that follows it differ between the two forms.
constexpr size_t kOpt32NumberOfRvaAndSizes = 92;
constexpr size_t kOpt32PlusNumberOfRvaAndSizes = 108;
constexpr size_t kOpt32DataDirectory = 96;
constexpr size_t kOpt32PlusDataDirectory = 112;
// Data directory entries: u32 VirtualAddress (a file offset for the security entry), u32 Size.
constexpr size_t kDataDirectoryEntrySize = 8;
constexpr size_t kDataDirectoryAddress = 0;
constexpr size_t kDataDirectorySize = 4;
constexpr size_t kDirectoryResource = 2;
constexpr size_t kDirectorySecurity = 4;

inline size_t NumberOfRvaAndSizesOffset(bool pe32Plus) {
  return pe32Plus ? kOpt32PlusNumberOfRvaAndSizes : kOpt32NumberOfRvaAndSizes;
}
// The offset of a data directory entry from the optional header's start.
inline size_t DataDirectoryOffset(bool pe32Plus, size_t index) {
  return (pe32Plus ? kOpt32PlusDataDirectory : kOpt32DataDirectory) + index * kDataDirectoryEntrySize;
}

// Section table entries.
constexpr size_t kSectionHeaderSize = 40;
constexpr size_t kSectionName = 0;  // 8 bytes
constexpr size_t kSectionVirtualSize = 8;
constexpr size_t kSectionVirtualAddress = 12;
constexpr size_t kSectionSizeOfRawData = 16;
constexpr size_t kSectionPointerToRawData = 20;

// Resource directory: the table's header, then its entries (named ones first).
constexpr size_t kResourceDirectorySize = 16;
constexpr size_t kResourceNamedEntries = 12;  // u16
constexpr size_t kResourceIdEntries = 14;     // u16
constexpr size_t kResourceEntrySize = 8;
constexpr size_t kResourceEntryName = 0;          // u32: an id, or a name when the high bit is set
constexpr size_t kResourceEntryOffsetToData = 4;  // u32: a subdirectory when the high bit is set
constexpr uint32_t kResourceHighBit = 0x80000000u;
// Resource data entry: u32 data RVA, u32 size.
constexpr size_t kResourceDataEntrySize = 16;
constexpr size_t kResourceDataRva = 0;
constexpr size_t kResourceDataSize = 4;
constexpr uint16_t kRtRcdata = 10;

}  // namespace pe
