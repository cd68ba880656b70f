#include "util/pe_resource.h"

#include <cstring>

#include "util/le_bytes.h"
#include "util/pe_layout.h"

namespace {

constexpr uint32_t kSubdirectoryBit = pe::kResourceHighBit;

// Offset of the optional header and its magic, or false. With readable, the headers are checked
// before they are read.
bool LocateOptionalHeader(const LeBytes& r, const uint8_t* image, PeRangeReadable readable, size_t* optional,
                          uint16_t* magic) {
  uint16_t mz;
  uint32_t peOffset, signature;
  if (!r.Fits(0, pe::kDosHeaderSize) || (readable && !readable(image, pe::kDosHeaderSize))) return false;
  if (!r.U16(pe::kDosMagic, &mz) || mz != pe::kDosMagicValue || !r.U32(pe::kDosLfanew, &peOffset))
    return false;
  const size_t headersEnd = size_t(peOffset) + pe::kOptionalHeaderOffset + 2;
  if (!r.Fits(0, headersEnd) || (readable && !readable(image, headersEnd))) return false;
  if (!r.U32(peOffset, &signature) || signature != pe::kPeSignatureValue) return false;
  *optional = size_t(peOffset) + pe::kOptionalHeaderOffset;
  return r.U16(*optional + pe::kOptMagic, magic) &&
         (*magic == pe::kPe32Magic || *magic == pe::kPe32PlusMagic);
}

// Looks up id among the id entries of the directory at dirOffset (relative to the resource
// section); returns the entry's OffsetToData. With anyId the first id entry is taken.
bool FindEntry(const LeBytes& section, uint32_t dirOffset, bool anyId, uint16_t id, uint32_t* offsetToData,
               bool* invalid) {
  uint16_t named, ids;
  if (!section.U16(size_t(dirOffset) + pe::kResourceNamedEntries, &named) ||
      !section.U16(size_t(dirOffset) + pe::kResourceIdEntries, &ids)) {
    *invalid = true;
    return false;
  }
  const size_t first = size_t(dirOffset) + pe::kResourceDirectorySize;
  for (size_t i = named; i < size_t(named) + ids; ++i) {
    const size_t entry = first + i * pe::kResourceEntrySize;
    uint32_t name, data;
    if (!section.U32(entry + pe::kResourceEntryName, &name) ||
        !section.U32(entry + pe::kResourceEntryOffsetToData, &data)) {
      *invalid = true;
      return false;
    }
    if (name & kSubdirectoryBit) continue;  // id entries never carry a string name
    if (anyId || name == id) {
      *offsetToData = data;
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t ImageSizeFromHeaders(const uint8_t* image, size_t headerBytes) {
  const LeBytes r(image, headerBytes);
  size_t optional;
  uint16_t magic;
  uint32_t sizeOfImage;
  if (!LocateOptionalHeader(r, image, nullptr, &optional, &magic) ||
      !r.U32(optional + pe::kOptSizeOfImage, &sizeOfImage))
    return 0;
  return sizeOfImage;
}

bool FindImageResource(const uint8_t* image, size_t imageSize, uint16_t typeId, uint16_t nameId,
                       PeResourceSpan* span, bool* invalid, PeRangeReadable readable) {
  *invalid = false;
  const LeBytes r(image, imageSize);
  // The headers up to the resource directory entry, the directory and the data are each checked
  // once before they are read.
  const auto refused = [&](size_t offset, size_t n) {
    if (!readable || readable(image + offset, n)) return false;
    *invalid = true;
    return true;
  };
  size_t optional;
  uint16_t magic;
  if (!LocateOptionalHeader(r, image, readable, &optional, &magic)) {
    *invalid = true;
    return false;
  }
  const bool pe32Plus = magic == pe::kPe32PlusMagic;
  const size_t countOffset = optional + pe::NumberOfRvaAndSizesOffset(pe32Plus);
  const size_t entry = optional + pe::DataDirectoryOffset(pe32Plus, pe::kDirectoryResource);
  uint32_t directoryCount, resourceRva, resourceSize;
  if (!r.Fits(0, countOffset + sizeof(uint32_t)) || refused(0, countOffset + sizeof(uint32_t)) ||
      !r.U32(countOffset, &directoryCount)) {
    *invalid = true;
    return false;
  }
  if (directoryCount <= pe::kDirectoryResource) return false;
  if (!r.Fits(0, entry + pe::kDataDirectoryEntrySize) || refused(0, entry + pe::kDataDirectoryEntrySize) ||
      !r.U32(entry + pe::kDataDirectoryAddress, &resourceRva) ||
      !r.U32(entry + pe::kDataDirectorySize, &resourceSize)) {
    *invalid = true;
    return false;
  }
  if (resourceRva == 0 || resourceSize == 0) return false;
  if (!r.Fits(resourceRva, resourceSize)) {
    *invalid = true;
    return false;
  }
  if (refused(resourceRva, resourceSize)) return false;
  const LeBytes section(image + resourceRva, resourceSize);

  uint32_t level = 0;
  if (!FindEntry(section, 0, false, typeId, &level, invalid)) return false;
  if (!(level & kSubdirectoryBit)) {
    *invalid = true;
    return false;
  }
  if (!FindEntry(section, level & ~kSubdirectoryBit, false, nameId, &level, invalid)) return false;
  if (!(level & kSubdirectoryBit)) {
    *invalid = true;
    return false;
  }
  if (!FindEntry(section, level & ~kSubdirectoryBit, true, 0, &level, invalid)) return false;
  uint32_t dataRva, dataSize;
  if ((level & kSubdirectoryBit) || !section.U32(size_t(level) + pe::kResourceDataRva, &dataRva) ||
      !section.U32(size_t(level) + pe::kResourceDataSize, &dataSize) || !r.Fits(dataRva, dataSize)) {
    *invalid = true;
    return false;
  }
  if (refused(dataRva, dataSize)) return false;
  span->rva = dataRva;
  span->size = dataSize;
  return true;
}
