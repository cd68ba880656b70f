// The little-endian reader: values in byte order, and no read that leaves the buffer, also where
// offset plus width would wrap around.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "util/le_bytes.h"

namespace {

// Reads a byte array through LeBytes at offsets inside, at the edge of and far beyond the buffer.
// The first test sends each table row to the reader of its width, once through the call that
// reports success and stores into a variable, and once through the call that returns the value
// directly. The second covers the read that fills missing high bytes with zero.
TEST(LeBytes, ReadsInsideTheBufferOnly) {
  const uint8_t bytes[10] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A};
  const LeBytes view(bytes);
  const size_t huge = std::numeric_limits<size_t>::max();
  const struct {
    size_t offset;
    int width;
    bool inside;
    uint64_t value;
  } cases[] = {
      {0, 2, true, 0x0201},     {8, 2, true, 0x0A09}, {9, 2, false, 0},
      {6, 4, true, 0x0A090807}, {7, 4, false, 0},     {2, 8, true, 0x0A09080706050403ull},
      {3, 8, false, 0},         {10, 2, false, 0},    {huge, 2, false, 0},  // offset + 2 wraps to 1
      {huge - 2, 4, false, 0},                                              // offset + 4 wraps to 1
  };
  for (const auto& c : cases) {
    uint64_t got = 0xDEAD;
    bool ok = false;
    uint64_t at = 0;
    if (c.width == 2) {
      // Preset so that a refused read that stored anything would show up in got.
      uint16_t v = 0xDEAD;
      ok = view.U16(c.offset, &v);
      got = v;
      at = view.U16At(c.offset);
    } else if (c.width == 4) {
      uint32_t v = 0xDEAD;
      ok = view.U32(c.offset, &v);
      got = v;
      at = view.U32At(c.offset);
    } else {
      uint64_t v = 0xDEAD;
      ok = view.U64(c.offset, &v);
      got = v;
      at = view.U64At(c.offset);
    }
    EXPECT_EQ(ok, c.inside) << c.offset << "+" << c.width;
    EXPECT_EQ(got, c.inside ? c.value : 0xDEADu) << c.offset << "+" << c.width;  // untouched outside
    // Rows outside the buffer carry the value 0, so this also checks that the direct call gives 0
    // there.
    EXPECT_EQ(at, c.value) << c.offset << "+" << c.width;
  }
}

TEST(LeBytes, ZeroPaddedReadKeepsTheBytesThatCameBack) {
  const uint8_t bytes[6] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66};
  const LeBytes view(bytes);
  EXPECT_EQ(view.U32ZeroPadded(0), 0x44332211u);
  // Only 0x55 and 0x66 remain from offset 4; they fill the low bytes and give 0x6655.
  EXPECT_EQ(view.U32ZeroPadded(4), 0x00006655u);
  EXPECT_EQ(view.U32ZeroPadded(5), 0x00000066u);
  EXPECT_EQ(view.U32ZeroPadded(6), 0u);
  EXPECT_EQ(view.U32ZeroPadded(std::numeric_limits<size_t>::max()), 0u);
  EXPECT_EQ(LeBytes(nullptr, 0).U32ZeroPadded(0), 0u);
}

}  // namespace
