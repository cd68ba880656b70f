// Finding the version resource in a mapped image whose headers or directory may be damaged.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/pe_resource.h"

namespace {

// Builds a small image in memory, damages or shortens it, and checks what FindImageResource makes
// of it. MakeImage writes the headers and a three-level resource tree of type, name and language,
// and the tests then overwrite single fields with Put16 and Put32 at offsets derived from these
// constants. Find reduces a lookup to two answers, found and invalid, because a resource that is
// simply absent must be told apart from a broken image.
constexpr uint32_t kPeOffset = 0x80;
// The optional header follows the 4-byte signature and the 20-byte file header: 0x80 + 24 = 0x98.
constexpr uint32_t kOptional = kPeOffset + 24;
constexpr uint32_t kResourceRva = 0x400;
// Lies outside the resource directory, which spans 0x400 to 0x500, so the data has to be checked
// against the image and not against the directory.
constexpr uint32_t kDataRva = 0x600;

void Put16(std::vector<uint8_t>& b, size_t at, uint16_t v) {
  b[at] = v & 0xFF;
  b[at + 1] = v >> 8;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = (v >> (8 * i)) & 0xFF;
}

// A PE32 image in its mapped layout with one resource: type 16, name 1, language 0x409, whose
// data lies at kDataRva.
std::vector<uint8_t> MakeImage(uint32_t dataSize = 0x40) {
  std::vector<uint8_t> image(0x1000, 0);
  Put16(image, 0, 0x5A4D);
  Put32(image, 0x3C, kPeOffset);
  Put32(image, kPeOffset, 0x00004550);
  // 0x10B marks PE32, whose data directories start 96 bytes into the optional header. Each takes 8
  // bytes, and the resource directory has index 2.
  Put16(image, kOptional, 0x10B);
  Put32(image, kOptional + 56, 0x1000);  // SizeOfImage
  Put32(image, kOptional + 92, 16);      // NumberOfRvaAndSizes
  Put32(image, kOptional + 96 + 2 * 8, kResourceRva);
  Put32(image, kOptional + 96 + 2 * 8 + 4, 0x100);
  // Root: one id entry (type 16) -> directory at 0x18.
  const uint32_t r = kResourceRva;
  // Offset 14 holds the number of id entries. The entries begin at offset 16, as there are no
  // named ones before them.
  Put16(image, r + 14, 1);
  Put32(image, r + 16, 16);
  // The high bit says that the entry leads to another directory. The rest is an offset from the
  // start of the resource directory: a 16-byte header and one 8-byte entry put the next level at
  // 0x18.
  Put32(image, r + 20, 0x80000000u | 0x18);
  // Name level: one id entry (1) -> directory at 0x30.
  Put16(image, r + 0x18 + 14, 1);
  Put32(image, r + 0x18 + 16, 1);
  Put32(image, r + 0x18 + 20, 0x80000000u | 0x30);
  // Language level: one id entry -> data entry at 0x48.
  Put16(image, r + 0x30 + 14, 1);
  Put32(image, r + 0x30 + 16, 0x409);
  // The high bit is clear here, so this points to a data entry: 0x30 + 0x18 = 0x48.
  Put32(image, r + 0x30 + 20, 0x48);
  // Unlike the offsets in the tree, this address counts from the start of the image.
  Put32(image, r + 0x48, kDataRva);
  Put32(image, r + 0x48 + 4, dataSize);
  return image;
}

struct Outcome {
  bool found;
  bool invalid;
};

// A size of 0 stands for the whole image.
Outcome Find(const std::vector<uint8_t>& image, uint16_t type = 16, uint16_t name = 1, size_t size = 0) {
  PeResourceSpan span = {};
  bool invalid = false;
  const bool found = FindImageResource(image.data(), size ? size : image.size(), type, name, &span, &invalid);
  return {found, invalid};
}

TEST(PeResource, FindsTheVersionBlock) {
  const std::vector<uint8_t> image = MakeImage();
  PeResourceSpan span = {};
  // Starts as true, so a successful lookup has to clear it.
  bool invalid = true;
  ASSERT_TRUE(FindImageResource(image.data(), image.size(), 16, 1, &span, &invalid));
  EXPECT_FALSE(invalid);
  EXPECT_EQ(span.rva, kDataRva);
  EXPECT_EQ(span.size, 0x40u);
  // Passing only the first 0x200 bytes shows that the size comes from the header field and not
  // from the length given.
  EXPECT_EQ(ImageSizeFromHeaders(image.data(), 0x200), 0x1000u);
}

TEST(PeResource, AbsentResourceIsNotDamage) {
  const std::vector<uint8_t> image = MakeImage();
  for (auto [type, name] : {std::pair<uint16_t, uint16_t>{16, 2}, {3, 1}}) {
    const Outcome o = Find(image, type, name);
    EXPECT_FALSE(o.found);
    EXPECT_FALSE(o.invalid);
  }
  std::vector<uint8_t> noDirectory = MakeImage();
  // An address of 0 means that the image has no resource directory, which is a normal state.
  Put32(noDirectory, kOptional + 96 + 2 * 8, 0);
  EXPECT_FALSE(Find(noDirectory).found);
  EXPECT_FALSE(Find(noDirectory).invalid);
  std::vector<uint8_t> fewDirectories = MakeImage();
  // With only two directories declared, index 2 does not exist, even though its slot still holds
  // valid values.
  Put32(fewDirectories, kOptional + 92, 2);
  EXPECT_FALSE(Find(fewDirectories).found);
  EXPECT_FALSE(Find(fewDirectories).invalid);
}

// Each row spoils one field of a fresh image, so a failure points to a single check. Values close
// to 0xFFFFFFFF make an address plus a size wrap around in 32 bits, which would let a plain sum
// pass the bounds check.
TEST(PeResource, DamageIsReportedWithoutReadingOutside) {
  struct Damage {
    const char* what;
    size_t at;
    uint32_t value;
    bool wide;
  } damages[] = {
      {"no MZ", 0, 0x4D4D, false},
      {"PE offset beyond the image", 0x3C, 0xFFFFFFF0u, true},
      {"bad PE signature", kPeOffset, 0x1234, true},
      {"bad optional magic", kOptional, 0x999, false},
      {"resource directory beyond the image", kOptional + 96 + 16, 0xFFFFFF00u, true},
      {"resource size wraps", kOptional + 96 + 20, 0xFFFFFFFFu, true},
      {"type entry is data, not a directory", kResourceRva + 20, 0x18, true},
      {"name directory offset beyond the section", kResourceRva + 20, 0x8000FFF0u, true},
      {"language entry is a directory", kResourceRva + 0x30 + 20, 0x80000000u | 0x48, true},
      {"data entry beyond the section", kResourceRva + 0x30 + 20, 0xFFFFFFF8u, true},
      {"data beyond the image", kResourceRva + 0x48, 0xFFFFFFF0u, true},
      {"data size wraps", kResourceRva + 0x48 + 4, 0xFFFFFFFFu, true},
  };
  for (const Damage& d : damages) {
    std::vector<uint8_t> image = MakeImage();
    if (d.wide) {
      Put32(image, d.at, d.value);
    } else {
      Put16(image, d.at, static_cast<uint16_t>(d.value));
    }
    const Outcome o = Find(image);
    EXPECT_FALSE(o.found) << d.what;
    EXPECT_TRUE(o.invalid) << d.what;
  }
}

TEST(PeResource, EntryCountBeyondTheSectionStopsTheScan) {
  std::vector<uint8_t> image = MakeImage();
  // 0xFFFF entries of 8 bytes would need far more than the directory's 0x100 bytes. Type 16 is the
  // first entry and is still found, while type 17 forces the scan on to the end.
  Put16(image, kResourceRva + 14, 0xFFFF);
  EXPECT_TRUE(Find(image).found);  // the match comes before the table runs out
  const Outcome absent = Find(image, 17, 1);
  EXPECT_FALSE(absent.found);
  EXPECT_TRUE(absent.invalid);
}

TEST(PeResource, UnreadableMemoryIsDamage) {
  const std::vector<uint8_t> image = MakeImage();
  // These are static because the lambda below captures nothing and could not use ordinary locals.
  static const uint8_t* start;
  static size_t refusedFrom;
  start = image.data();
  const PeRangeReadable readable = [](const uint8_t* p, size_t n) {
    // Accepts a range only if it ends at or before refusedFrom.
    return size_t(p - start) + n <= refusedFrom;
  };
  // The limits fall back step by step: at the data, at the resource directory, inside the optional
  // header before the resource entry, and before the PE offset field at 0x3C.
  for (size_t from : {size_t(kDataRva), size_t(kResourceRva), size_t(kOptional + 100), size_t(0x20)}) {
    refusedFrom = from;
    PeResourceSpan span = {};
    bool invalid = false;
    EXPECT_FALSE(FindImageResource(image.data(), image.size(), 16, 1, &span, &invalid, readable)) << from;
    EXPECT_TRUE(invalid) << from;
  }
  // With the whole image readable the same callback must not stand in the way.
  refusedFrom = image.size();
  PeResourceSpan span = {};
  bool invalid = true;
  EXPECT_TRUE(FindImageResource(image.data(), image.size(), 16, 1, &span, &invalid, readable));
  EXPECT_FALSE(invalid);
}

TEST(PeResource, TruncatedImagesNeverReadPastTheirEnd) {
  const std::vector<uint8_t> image = MakeImage();
  // The sizes run from 0 upwards, and the step of 7 also cuts in the middle of fields.
  for (size_t size = 0; size < image.size(); size += 7) {
    // A copy of exactly that size, so any read past it shows under AddressSanitizer.
    std::vector<uint8_t> cut(image.begin(), image.begin() + size);
    PeResourceSpan span = {};
    bool invalid = false;
    const bool found = FindImageResource(cut.data(), cut.size(), 16, 1, &span, &invalid);
    if (found) {
      // The headers still claim 0x1000 bytes, so a reported span has to be held against the real
      // size: the data ends at 0x640.
      EXPECT_LE(size_t(span.rva) + span.size, size);
    }
    // The result does not matter here; the call is made for the reads it performs on the shortened
    // copy.
    ImageSizeFromHeaders(cut.data(), cut.size());
  }
}

}  // namespace
