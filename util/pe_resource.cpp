#include "util/pe_resource.h"

#include <cstring>

namespace {

// Reads little-endian values only where [offset, offset + n) lies inside the buffer.
class Reader {
 public:
  Reader(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  bool Fits(size_t offset, size_t n) const { return offset <= size_ && n <= size_ - offset; }
  bool U16(size_t offset, uint16_t* out) const {
    if (!Fits(offset, 2)) return false;
    *out = static_cast<uint16_t>(data_[offset] | (data_[offset + 1] << 8));
    return true;
  }
  bool U32(size_t offset, uint32_t* out) const {
    if (!Fits(offset, 4)) return false;
    *out = static_cast<uint32_t>(data_[offset]) | (static_cast<uint32_t>(data_[offset + 1]) << 8) |
           (static_cast<uint32_t>(data_[offset + 2]) << 16) |
           (static_cast<uint32_t>(data_[offset + 3]) << 24);
    return true;
  }

 private:
  const uint8_t* data_;
  size_t size_;
};

constexpr uint32_t kSubdirectoryBit = 0x80000000u;
constexpr uint32_t kResourceDirectoryIndex = 2;

// Offset of the optional header and its magic, or false. With readable, the headers are checked
// before they are read.
bool LocateOptionalHeader(const Reader& r, const uint8_t* image, PeRangeReadable readable,
                          size_t* optional, uint16_t* magic) {
  uint16_t mz;
  uint32_t peOffset, signature;
  if (!r.Fits(0, 0x40) || (readable && !readable(image, 0x40))) return false;
  if (!r.U16(0, &mz) || mz != 0x5A4D || !r.U32(0x3C, &peOffset)) return false;
  const size_t headersEnd = size_t(peOffset) + 4 + 20 + 2;
  if (!r.Fits(0, headersEnd) || (readable && !readable(image, headersEnd))) return false;
  if (!r.U32(peOffset, &signature) || signature != 0x00004550) return false;
  *optional = size_t(peOffset) + 4 + 20;
  return r.U16(*optional, magic) && (*magic == 0x10B || *magic == 0x20B);
}

// Looks up id among the id entries of the directory at dirOffset (relative to the resource
// section); returns the entry's OffsetToData. With anyId the first id entry is taken.
bool FindEntry(const Reader& section, uint32_t dirOffset, bool anyId, uint16_t id,
               uint32_t* offsetToData, bool* invalid) {
  uint16_t named, ids;
  if (!section.U16(size_t(dirOffset) + 12, &named) || !section.U16(size_t(dirOffset) + 14, &ids)) {
    *invalid = true;
    return false;
  }
  const size_t first = size_t(dirOffset) + 16;
  for (size_t i = named; i < size_t(named) + ids; ++i) {
    uint32_t name, data;
    if (!section.U32(first + i * 8, &name) || !section.U32(first + i * 8 + 4, &data)) {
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
  Reader r(image, headerBytes);
  size_t optional;
  uint16_t magic;
  uint32_t sizeOfImage;
  if (!LocateOptionalHeader(r, image, nullptr, &optional, &magic) ||
      !r.U32(optional + 56, &sizeOfImage))
    return 0;
  return sizeOfImage;
}

bool FindImageResource(const uint8_t* image, size_t imageSize, uint16_t typeId, uint16_t nameId,
                       PeResourceSpan* span, bool* invalid, PeRangeReadable readable) {
  *invalid = false;
  Reader r(image, imageSize);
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
  const size_t countOffset = optional + (magic == 0x10B ? 92 : 108);
  const size_t entry = countOffset + 4 + kResourceDirectoryIndex * 8;
  uint32_t directoryCount, resourceRva, resourceSize;
  if (!r.Fits(0, countOffset + 4) || refused(0, countOffset + 4) ||
      !r.U32(countOffset, &directoryCount)) {
    *invalid = true;
    return false;
  }
  if (directoryCount <= kResourceDirectoryIndex) return false;
  if (!r.Fits(0, entry + 8) || refused(0, entry + 8) || !r.U32(entry, &resourceRva) ||
      !r.U32(entry + 4, &resourceSize)) {
    *invalid = true;
    return false;
  }
  if (resourceRva == 0 || resourceSize == 0) return false;
  if (!r.Fits(resourceRva, resourceSize)) {
    *invalid = true;
    return false;
  }
  if (refused(resourceRva, resourceSize)) return false;
  const Reader section(image + resourceRva, resourceSize);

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
  if ((level & kSubdirectoryBit) || !section.U32(level, &dataRva) ||
      !section.U32(size_t(level) + 4, &dataSize) || !r.Fits(dataRva, dataSize)) {
    *invalid = true;
    return false;
  }
  if (refused(dataRva, dataSize)) return false;
  span->rva = dataRva;
  span->size = dataSize;
  return true;
}
