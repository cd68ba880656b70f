#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <new>
#include <string>
#include <vector>

#include "ui/kit/image_ref.h"
#include "ui/kit/skin_archive.h"

// This test program's operator new: while a test watches, it keeps the largest request and refuses
// any above 256 MiB, as a 32-bit setup would fail to find the room for it.
namespace {
bool g_watchAllocations = false;
size_t g_largestAllocation = 0;
constexpr size_t kRefusedAllocation = size_t(256) << 20;
}  // namespace

void* operator new(size_t size) {
  if (g_watchAllocations) {
    if (size > g_largestAllocation) g_largestAllocation = size;
    if (size > kRefusedAllocation) throw std::bad_alloc();
  }
  if (void* p = std::malloc(size != 0 ? size : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

// Filled by the first call and kept until the process ends.
const std::string& ShippedZip() {
  static std::string bytes = [] {
    std::ifstream in(ONDREL_SKIN_ZIP_PATH, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// A zip of stored entries made here, so that a test can name an entry as it likes and have its
// headers declare another size than its bytes have.
struct ZipEntry {
  std::string name;  // as stored: UTF-8, flagged so
  std::string data;
  uint32_t declaredSize = 0;  // 0: the size of data
};

void PutLe(std::string* out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

std::string MakeZip(const std::vector<ZipEntry>& entries) {
  std::string zip, directory;
  for (const ZipEntry& e : entries) {
    uint32_t crc = crc32(0, reinterpret_cast<const Bytef*>(e.data.data()), static_cast<uInt>(e.data.size()));
    uint32_t size = e.declaredSize != 0 ? e.declaredSize : static_cast<uint32_t>(e.data.size());
    // Version 2.0, UTF-8 names, stored, 1980-01-01, CRC, both sizes, name length, no extra field.
    std::string fields;
    PutLe(&fields, 20, 2);
    PutLe(&fields, 0x0800, 2);
    PutLe(&fields, 0, 2);
    PutLe(&fields, 0, 2);
    PutLe(&fields, 0x21, 2);
    PutLe(&fields, crc, 4);
    PutLe(&fields, size, 4);
    PutLe(&fields, size, 4);
    PutLe(&fields, static_cast<uint32_t>(e.name.size()), 2);
    PutLe(&fields, 0, 2);
    PutLe(&directory, 0x02014b50, 4);
    PutLe(&directory, 20, 2);
    directory += fields;
    PutLe(&directory, 0, 4);  // comment length, disk number
    PutLe(&directory, 0, 2);  // internal attributes
    PutLe(&directory, 0, 4);  // external attributes
    PutLe(&directory, static_cast<uint32_t>(zip.size()), 4);
    directory += e.name;
    PutLe(&zip, 0x04034b50, 4);
    zip += fields + e.name + e.data;
  }
  uint32_t directoryAt = static_cast<uint32_t>(zip.size());
  zip += directory;
  PutLe(&zip, 0x06054b50, 4);
  PutLe(&zip, 0, 4);  // this disk, the directory's disk
  PutLe(&zip, static_cast<uint32_t>(entries.size()), 2);
  PutLe(&zip, static_cast<uint32_t>(entries.size()), 2);
  PutLe(&zip, static_cast<uint32_t>(directory.size()), 4);
  PutLe(&zip, directoryAt, 4);
  PutLe(&zip, 0, 2);
  return zip;
}

// A ".." removes the segment before it and is dropped when there is none, so "../../a" ends as
// "a".
TEST(SkinPath, SeparatorsDotsAndCaseAreNormalised) {
  struct {
    const char* in;
    const char* key;
  } cases[] = {
      {"resources/themes/default/SetupWnd/./bk.png", "resources/themes/default/setupwnd/bk.png"},
      {"resources\\themes\\default\\SetupWnd\\.\\warn.png", "resources/themes/default/setupwnd/warn.png"},
      {"resources/themes/default/SetupWnd/../public/CheckBox/checkbox_05.png",
       "resources/themes/default/public/checkbox/checkbox_05.png"},
      {"a//b/", "a/b"},
      {"../../a", "a"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::SkinPathKey(c.in), c.key) << c.in;
}

TEST(SkinArchive, FindsEntriesIgnoringCaseAndReadsThem) {
  ui::SkinArchive zip;
  ASSERT_TRUE(zip.Open(Bytes(ShippedZip()), ShippedZip().size(), ""));
  std::vector<uint8_t> a, b;
  EXPECT_TRUE(zip.Read("resources/themes/default/global.xml", &a));
  EXPECT_TRUE(zip.Read("RESOURCES\\Themes\\DEFAULT\\Global.XML", &b));
  EXPECT_FALSE(a.empty());
  EXPECT_EQ(a, b);
  // Here a still holds the bytes of global.xml, so the next check proves that a failed Read clears
  // its output.
  EXPECT_FALSE(zip.Read("resources/themes/default/missing.xml", &a));
  EXPECT_TRUE(a.empty());
  for (const std::string& name : zip.EntryNames()) {
    EXPECT_EQ(name.rfind("resources/", 0), 0u) << name;
  }
}

TEST(SkinArchive, RefusesDamagedBytesWithoutReadingPastThem) {
  ui::SkinArchive zip;
  EXPECT_FALSE(zip.Open(nullptr, 0, ""));
  std::string junk(4096, 'x');
  EXPECT_FALSE(zip.Open(Bytes(junk), junk.size(), ""));
  // Cut off the central directory: the end record is gone, so nothing opens.
  std::string cut = ShippedZip().substr(0, ShippedZip().size() / 2);
  EXPECT_FALSE(zip.Open(Bytes(cut), cut.size(), ""));
  EXPECT_FALSE(zip.IsOpen());

  // Damage the first entry's data: the directory opens, that entry fails its CRC check.
  std::string bad = ShippedZip();
  ASSERT_TRUE(zip.Open(Bytes(bad), bad.size(), ""));
  std::string first = zip.EntryNames().front();
  zip.Close();
  // The first occurrence of the name is in its local header; the data follows name and extra field.
  size_t name = bad.find(first);
  ASSERT_NE(name, std::string::npos);
  // A zip local header ends with the extra field's length, two bytes with the low one first,
  // directly before the name. Bytes 1C 00 would give 28.
  size_t extra = static_cast<uint8_t>(bad[name - 2]) | static_cast<uint8_t>(bad[name - 1]) << 8;
  size_t data = name + first.size() + extra;
  // XOR with a non-zero value changes each byte it touches, so the damage cannot leave the data as
  // it was.
  for (size_t i = data; i < data + 16 && i < bad.size(); ++i) bad[i] = static_cast<char>(bad[i] ^ 0x5A);
  ASSERT_TRUE(zip.Open(Bytes(bad), bad.size(), ""));
  std::vector<uint8_t> out;
  EXPECT_FALSE(zip.Read(first, &out));
  EXPECT_TRUE(out.empty());
}

TEST(SkinArchive, FindsImagesWhoseNamesAreNotAscii) {
  const std::string folder = "resources/themes/default/SetupWnd";
  struct {
    const wchar_t* text;  // the image string of a layout
    const char* stored;   // the entry's name below the folder, UTF-8
  } cases[] = {
      {L"./\x56FE\x6807.png", "\xE5\x9B\xBE\xE6\xA0\x87.png"},
      // '\' separates too, and the case of ASCII letters is ignored.
      {L"file='.\\\u00FC\\tip.PNG' corner='6,6,6,6'", "\xC3\xBC/tip.png"},
      {L"./\U0001D538.png", "\xF0\x9D\x94\xB8.png"},  // outside the BMP: a surrogate pair on Windows
  };
  std::vector<ZipEntry> entries;
  for (const auto& c : cases) entries.push_back({folder + "/" + c.stored, std::string("image ") + c.stored});
  std::string bytes = MakeZip(entries);
  ui::SkinArchive zip;
  ASSERT_TRUE(zip.Open(Bytes(bytes), bytes.size(), ""));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    ui::ImageRef ref;
    ASSERT_TRUE(ui::ParseImageRef(c.text, folder, &ref));
    std::vector<uint8_t> out;
    ASSERT_TRUE(zip.Read(ref.file, &out)) << ref.file;
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string("image ") + c.stored);
  }
}

TEST(SkinArchive, RefusesAnEntryPast64MiBWithoutMakingRoomForIt) {
  // Entries are small images and texts: a directory that declares more is damaged, and reading
  // such an entry must fail before its declared size is allocated.
  const uint32_t sizes[] = {(64u << 20) + 1, 3u << 29 /* 1.5 GiB */};
  for (uint32_t size : sizes) {
    SCOPED_TRACE(size);
    std::string bytes = MakeZip({{"resources/lang/zh-CN/gdstrings.ini", "STRID_ONDREL_NAME = Ondrel\r\n"},
                                 {"resources/themes/default/global.xml", "<Global/>", size}});
    ui::SkinArchive zip;
    ASSERT_TRUE(zip.Open(Bytes(bytes), bytes.size(), ""));
    std::vector<uint8_t> out;
    EXPECT_TRUE(zip.Read("resources/lang/zh-CN/gdstrings.ini", &out));  // the archive itself is sound
    g_largestAllocation = 0;
    g_watchAllocations = true;
    bool read = zip.Read("resources/themes/default/global.xml", &out);
    g_watchAllocations = false;
    EXPECT_FALSE(read);
    EXPECT_TRUE(out.empty());
    EXPECT_LT(g_largestAllocation, size_t(1) << 20);  // a path key's few bytes at most
  }
}

}  // namespace
