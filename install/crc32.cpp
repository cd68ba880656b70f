#include "install/crc32.h"

#include <array>

#include "util/le_bytes.h"

namespace {

// Eight tables for slicing-by-8: table 0 is the classic byte table, table k folds a byte that lies k
// positions ahead. Built at compile time, so no first call races another thread over them.
using Crc32Tables = std::array<std::array<uint32_t, 256>, 8>;

constexpr Crc32Tables MakeTables() {
  Crc32Tables t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t r = i;
    for (int bit = 0; bit < 8; ++bit) r = (r >> 1) ^ (0xEDB88320u & (0u - (r & 1u)));
    t[0][i] = r;
  }
  for (uint32_t i = 0; i < 256; ++i) {
    for (size_t k = 1; k < 8; ++k) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  }
  return t;
}

constexpr Crc32Tables kTables = MakeTables();

}  // namespace

uint32_t Crc32(uint32_t crc, const void* bytes, size_t count) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  uint32_t r = ~crc;
  for (; count >= 8; count -= 8, p += 8) {
    uint32_t lo = LoadLe32(p) ^ r;
    uint32_t hi = LoadLe32(p + 4);
    r = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
        kTables[4][lo >> 24] ^ kTables[3][hi & 0xFF] ^ kTables[2][(hi >> 8) & 0xFF] ^
        kTables[1][(hi >> 16) & 0xFF] ^ kTables[0][hi >> 24];
  }
  while (count--) r = (r >> 8) ^ kTables[0][(r ^ *p++) & 0xFF];
  return ~r;
}
