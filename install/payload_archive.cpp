#include "install/payload_archive.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <lzma/7zTypes.h>
#include <lzma/Bra.h>
#include <lzma/LzmaDec.h>

#include "install/crc32.h"
#include "util/le_bytes.h"

void ByteCursor::Init(const void* bytes, uint32_t length, bool swap) {
  ok = true;
  byteSwap = swap;
  start = static_cast<const uint8_t*>(bytes);
  current = start;
  left = length;
}

void ByteCursor::Skip(uint32_t n) {
  if (n > left) {
    ok = false;
    return;
  }
  if (!ok) return;
  current += n;
  left -= n;
}

uint32_t ByteCursor::ReadU32() {
  if (left < 4) ok = false;
  if (!ok) return 0;
  const uint8_t* p = current;
  current += 4;
  left -= 4;
  if (byteSwap) return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  return LoadLe32(p);
}

uint8_t ByteCursor::ReadU8() {
  if (left < 1) ok = false;
  if (!ok) return 0;
  --left;
  return *current++;
}

void* PayloadAlloc(PayloadAllocator* allocator, size_t bytes) {
  if (allocator) return allocator->allocate(allocator, bytes);
  // An empty file still gets a block, so that "no memory" stays distinguishable from "empty".
  return std::malloc(bytes ? bytes : 1);
}

void PayloadFree(PayloadAllocator* allocator, void* block) {
  if (!block) return;
  if (allocator) {
    allocator->release(allocator, block);
  } else {
    std::free(block);
  }
}

namespace {

// The decoder's allocation record: its two callbacks, then the allocator they forward to.
struct PayloadLzmaAllocRecord {
  ISzAlloc callbacks;
  PayloadAllocator* allocator;
};

void* PayloadLzmaAlloc(ISzAllocPtr p, size_t size) {
  return PayloadAlloc(reinterpret_cast<const PayloadLzmaAllocRecord*>(p)->allocator, size);
}

void PayloadLzmaFree(ISzAllocPtr p, void* address) {
  PayloadFree(reinterpret_cast<const PayloadLzmaAllocRecord*>(p)->allocator, address);
}

bool Fail(PayloadArchive* archive) {
  archive->count = 0;
  return false;
}

// Entries that Windows cannot all write under their names: two that name one file (the later would
// silently replace the earlier), or a file that another entry needs as its folder.
bool HasCollidingNames(const PayloadArchive& archive, uint32_t count) {
  try {
    std::vector<std::wstring> keys;
    keys.reserve(count);
    for (uint32_t i = 0; i < count; ++i) {
      std::wstring wide;
      if (!DecodePayloadName(archive.entries[i].name, &wide)) return true;
      keys.push_back(PayloadNameKey(wide));
    }
    return PayloadNameKeysCollide(std::move(keys));
  } catch (const std::bad_alloc&) {
    return true;  // unchecked names are not accepted
  }
}

}  // namespace

bool ParsePayloadArchive(const void* bytes, size_t length, PayloadArchive* archive) {
  archive->count = 0;
  // Offsets are 32-bit; a larger input cannot be a container the setup carries.
  if (!bytes || length < 8 || length > UINT32_MAX) return false;
  const uint32_t total = static_cast<uint32_t>(length);
  ByteCursor cursor;
  cursor.Init(bytes, total, false);

  if (cursor.ReadU32() != kPayloadMagic) return false;
  const uint32_t count = cursor.ReadU32();
  if (count > kPayloadMaxEntries) return false;

  for (uint32_t i = 0; i < count; ++i) {
    PayloadEntry& entry = archive->entries[i];
    if (cursor.left < kPayloadMinRecord) return Fail(archive);
    const uint32_t recordStart = cursor.Offset();
    const uint32_t recordLength = cursor.ReadU32();
    if (recordLength < kPayloadMinRecord || recordLength > kPayloadMaxRecord) return Fail(archive);
    if (recordLength > total - recordStart) return Fail(archive);
    entry.packedSize = cursor.ReadU32();
    entry.unpackedSize = cursor.ReadU32();
    entry.crc32 = cursor.ReadU32();
    entry.fileTime.dwLowDateTime = cursor.ReadU32();
    entry.fileTime.dwHighDateTime = cursor.ReadU32();
    entry.name = reinterpret_cast<const char*>(cursor.current);
    cursor.Skip(recordLength - kPayloadMinRecord);
    if (cursor.ReadU8() != 0 || !cursor.ok) return Fail(archive);
    if (!IsSafePayloadName(entry.name)) return Fail(archive);
  }
  if (HasCollidingNames(*archive, count)) return Fail(archive);

  if (cursor.left < 4) return Fail(archive);
  const uint32_t directoryEnd = cursor.Offset();
  if (cursor.ReadU32() != Crc32(0, bytes, directoryEnd)) return Fail(archive);

  for (uint32_t i = 0; i < count; ++i) {
    PayloadEntry& entry = archive->entries[i];
    if (entry.packedSize > cursor.left) return Fail(archive);
    entry.data = cursor.current;
    cursor.Skip(entry.packedSize);
  }
  if (!cursor.ok || cursor.left != 0) return Fail(archive);
  archive->count = count;
  return true;
}

namespace {

constexpr uint32_t kLzmaHeader = 1 + LZMA_PROPS_SIZE;  // method byte, then the properties

bool DecodeLzma(const PayloadEntry& entry, uint8_t* block, PayloadAllocator* allocator) {
  const uint8_t method = entry.data[0];
  if (entry.packedSize < kLzmaHeader || method > kPayloadMethodLzmaX86) return false;
  PayloadLzmaAllocRecord alloc{{PayloadLzmaAlloc, PayloadLzmaFree}, allocator};
  SizeT produced = entry.unpackedSize;
  SizeT consumed = entry.packedSize - kLzmaHeader;
  ELzmaStatus status = LZMA_STATUS_NOT_SPECIFIED;
  // The block is the dictionary too: one call, no copy.
  const SRes res = LzmaDecode(block, &produced, entry.data + kLzmaHeader, &consumed, entry.data + 1,
                              LZMA_PROPS_SIZE, LZMA_FINISH_END, &status, &alloc.callbacks);
  if (res != SZ_OK || status != LZMA_STATUS_FINISHED_WITH_MARK || produced != entry.unpackedSize) {
    return false;
  }
  if (method == kPayloadMethodLzmaX86) {
    UInt32 state = Z7_BRANCH_CONV_ST_X86_STATE_INIT_VAL;
    z7_BranchConvSt_X86_Dec(block, entry.unpackedSize, 0, &state);
  }
  return true;
}

}  // namespace

uint8_t* ExtractPayloadEntry(const PayloadArchive* archive, uint32_t index, PayloadAllocator* allocator) {
  if (!archive || index >= archive->count || index >= kPayloadMaxEntries) return nullptr;
  const PayloadEntry& entry = archive->entries[index];
  UniquePayloadBlock owned(
      PayloadBlock{allocator, static_cast<uint8_t*>(PayloadAlloc(allocator, entry.unpackedSize))});
  if (!owned) return nullptr;
  uint8_t* block = owned.get().bytes;

  bool good = false;
  if (entry.packedSize == 0) {
    good = false;
  } else if (entry.data[0] == kPayloadMethodStored) {
    good = entry.packedSize - 1 == entry.unpackedSize;
    if (good && entry.unpackedSize) std::memcpy(block, entry.data + 1, entry.unpackedSize);
  } else {
    good = DecodeLzma(entry, block, allocator);
  }
  if (good) good = Crc32(0, block, entry.unpackedSize) == entry.crc32;
  if (!good) return nullptr;
  return owned.release().bytes;
}
