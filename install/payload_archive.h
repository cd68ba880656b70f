// The payload container ("Buin") that carries the product's files inside the setup, and the
// extraction of one entry. Platform-neutral: the parser works over (pointer, length) and indexes
// the bytes in place; nothing here logs, the callers do.
//
// Layout, little-endian:
//   "Buin" | entry count (at most 128) | entry records | CRC-32 of all bytes before it | data areas
//   record: length L (25..1024), packed size, unpacked size, CRC-32 of the file, FILETIME,
//           UTF-8 name with backslashes; the record's last byte is 0
//   data:   method (0xFF stored, 0 LZMA, 1 LZMA then the x86 branch filter), then for LZMA the five
//           property bytes and a raw stream that ends with the end marker
// The container ends exactly with the last data area.
#pragma once

#include <cstddef>
#include <cstdint>

#include "install/payload_names.h"
#include "util/unique_resource.h"

constexpr uint32_t kPayloadMagic = 0x6E697542;  // "Buin"
constexpr uint32_t kPayloadMaxEntries = 128;
constexpr uint32_t kPayloadMinRecord = 25;
constexpr uint32_t kPayloadMaxRecord = 1024;

constexpr uint8_t kPayloadMethodStored = 0xFF;
constexpr uint8_t kPayloadMethodLzma = 0;
constexpr uint8_t kPayloadMethodLzmaX86 = 1;

// The layout of a Win32 FILETIME (100 ns since 1601, low word first).
struct PayloadFileTime {
  uint32_t dwLowDateTime;
  uint32_t dwHighDateTime;
};

struct PayloadEntry {
  uint32_t packedSize;
  uint32_t unpackedSize;
  uint32_t crc32;
  PayloadFileTime fileTime;  // when the archive was built; never applied to a written file
  const char* name;          // NUL-terminated UTF-8 inside the container, relative, '\' separated
  const uint8_t* data;       // the method byte of the entry's data area inside the container
};

// The parsed table. It points into the container's bytes, which must outlive it.
struct PayloadArchive {
  uint32_t count;  // valid entries; 0 after a failed parse
  PayloadEntry entries[kPayloadMaxEntries];
};

// Reads the container's integers; every read past the end clears ok and yields 0.
struct ByteCursor {
  bool ok;
  bool byteSwap;  // false: little-endian
  const uint8_t* start;
  const uint8_t* current;
  uint32_t left;

  void Init(const void* bytes, uint32_t length, bool swap);
  void Skip(uint32_t n);
  uint32_t ReadU32();
  uint8_t ReadU8();
  uint32_t Offset() const { return static_cast<uint32_t>(current - start); }
};

// An optional allocator for the extracted blocks and the decoder's tables.
struct PayloadAllocator {
  void* (*allocate)(PayloadAllocator* self, size_t bytes);  // NULL on failure
  void (*release)(PayloadAllocator* self, void* block);
};

// Through the allocator when there is one, else malloc and free. A NULL block is ignored.
void* PayloadAlloc(PayloadAllocator* allocator, size_t bytes);
void PayloadFree(PayloadAllocator* allocator, void* block);

// A block of PayloadAlloc with the allocator it came from, and its owner (PayloadFree).
struct PayloadBlock {
  PayloadAllocator* allocator;
  uint8_t* bytes;
};
struct PayloadBlockTraits {
  using Type = PayloadBlock;
  static Type Invalid() { return PayloadBlock{nullptr, nullptr}; }
  static bool IsValid(const Type& b) { return b.bytes != nullptr; }
  static void Close(const Type& b) { PayloadFree(b.allocator, b.bytes); }
};
using UniquePayloadBlock = UniqueResource<PayloadBlockTraits>;

// True when the bytes are one whole valid container; fills archive in place (count 0 on failure).
// Besides the layout, every entry name must be safe (IsSafePayloadName: it stays inside the folder
// it is extracted to and Windows writes it under that very name), no two names may be equal when
// case is ignored, and no name may be the folder of another (PayloadNameKeysCollide); a container
// with any other name is invalid as a whole.
bool ParsePayloadArchive(const void* bytes, size_t length, PayloadArchive* archive);

// A new block of exactly the entry's unpacked size holding its verified bytes, or NULL (index out of
// range, no memory, bad method or sizes, damaged stream, CRC-32 mismatch). Release the block with
// PayloadFree and the same allocator (none: free).
uint8_t* ExtractPayloadEntry(const PayloadArchive* archive, uint32_t index, PayloadAllocator* allocator);
