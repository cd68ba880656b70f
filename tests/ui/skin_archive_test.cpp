/*
 * Checks how skin paths are normalised and how the archive reader finds, reads and refuses
 * entries. The archive tests share one in-memory copy of the built skin zip, and each reader is
 * opened on a pointer into a buffer that outlives it. Damaged input is made from copies of those
 * bytes, so no test spoils the data for another.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ui/kit/skin_archive.h"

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

}  // namespace
