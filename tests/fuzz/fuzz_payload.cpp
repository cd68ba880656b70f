// Parses any input as a payload container and extracts every entry of one that parses, as the
// setup does before it writes the files.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "install/crc32.h"
#include "install/payload_archive.h"

namespace {

// Entries of up to 4 MiB are decoded; larger ones are refused like a failed allocation, which
// keeps each input fast and exercises that path too.
constexpr size_t kLargestBlock = 4u << 20;

void* Allocate(PayloadAllocator*, size_t bytes) {
  return bytes > kLargestBlock ? nullptr : std::malloc(bytes ? bytes : 1);
}

void Release(PayloadAllocator*, void* block) { std::free(block); }

uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// A copy of the input whose directory CRC-32 is made to match, found by walking the record lengths,
// so that mutated records and data reach the extraction instead of stopping at the CRC check.
std::vector<uint8_t> WithDirectoryCrc(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);
  if (size < 8) return copy;
  size_t at = 8;
  for (uint32_t i = 0, n = Le32(data + 4); i < n && i < kPayloadMaxEntries; ++i) {
    if (size - at < 4) return copy;
    const uint32_t length = Le32(data + at);
    if (length < kPayloadMinRecord || length > size - at) return copy;
    at += length;
  }
  if (size - at < 4) return copy;
  const uint32_t crc = Crc32(0, data, at);
  for (int i = 0; i < 4; ++i) copy[at + i] = static_cast<uint8_t>(crc >> (8 * i));
  return copy;
}

void ParseAndExtract(const uint8_t* data, size_t size) {
  static PayloadArchive archive;
  if (!ParsePayloadArchive(data, size, &archive)) {
    if (archive.count != 0) std::abort();
    return;
  }
  PayloadAllocator allocator{Allocate, Release};
  for (uint32_t i = 0; i <= archive.count; ++i) {
    uint8_t* block = ExtractPayloadEntry(&archive, i, &allocator);
    if (block) {
      // The block must be readable to its full size and match its CRC-32.
      if (i == archive.count) std::abort();
      if (Crc32(0, block, archive.entries[i].unpackedSize) != archive.entries[i].crc32) std::abort();
      if (!IsSafePayloadName(archive.entries[i].name)) std::abort();
    }
    PayloadFree(&allocator, block);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ParseAndExtract(data, size);
  const std::vector<uint8_t> fixed = WithDirectoryCrc(data, size);
  ParseAndExtract(fixed.data(), fixed.size());
  return 0;
}
