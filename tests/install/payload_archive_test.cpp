// The payload container: what the parser accepts and rejects, what extraction yields, and CRC-32.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "install/crc32.h"
#include "install/payload_archive.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Paths are UTF-8; u8path makes Windows open them by their wide name.
Bytes ReadFile(const std::string& path) {
  std::ifstream in(std::filesystem::u8path(path), std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string Fixture(const std::string& name) { return std::string(PAYLOAD_FIXTURES) + "/" + name; }

std::vector<std::string> FixtureNames() {
  std::vector<std::string> names;
  std::ifstream in(Fixture("names.txt"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) names.push_back(line);
  }
  return names;
}

void PutU32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t GetU32(const Bytes& b, size_t at) {
  return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Append32(Bytes& b, uint32_t v) {
  b.resize(b.size() + 4);
  PutU32(b, b.size() - 4, v);
}

// A container of stored entries, written here so that each case can bend one field.
struct Built {
  Bytes bytes;
  std::vector<size_t> records;  // offset of each record
  size_t headerCrc = 0;         // offset of the directory's CRC-32
  std::vector<size_t> areas;    // offset of each data area
};

struct StoredFile {
  std::string name;
  std::string data;
};

Built BuildStored(const std::vector<StoredFile>& files) {
  Built out;
  Bytes& b = out.bytes;
  Append32(b, kPayloadMagic);
  Append32(b, static_cast<uint32_t>(files.size()));
  for (const StoredFile& f : files) {
    out.records.push_back(b.size());
    Append32(b, static_cast<uint32_t>(24 + f.name.size() + 1));
    Append32(b, static_cast<uint32_t>(f.data.size() + 1));
    Append32(b, static_cast<uint32_t>(f.data.size()));
    Append32(b, Crc32(0, f.data.data(), f.data.size()));
    Append32(b, 0x89ABCDEF);
    Append32(b, 0x01DC0000);
    b.insert(b.end(), f.name.begin(), f.name.end());
    b.push_back(0);
  }
  out.headerCrc = b.size();
  Append32(b, Crc32(0, b.data(), b.size()));
  for (const StoredFile& f : files) {
    out.areas.push_back(b.size());
    b.push_back(kPayloadMethodStored);
    b.insert(b.end(), f.data.begin(), f.data.end());
  }
  return out;
}

// The directory's CRC-32 again after a field of a record was changed.
void FixHeaderCrc(Built& built) {
  PutU32(built.bytes, built.headerCrc, Crc32(0, built.bytes.data(), built.headerCrc));
}

// The records of a container from the packing tool, found by walking their lengths.
std::vector<size_t> RecordOffsets(const Bytes& b) {
  std::vector<size_t> out;
  size_t at = 8;
  for (uint32_t i = 0; i < GetU32(b, 4); ++i) {
    out.push_back(at);
    at += GetU32(b, at);
  }
  return out;
}
size_t DirectoryEnd(const Bytes& b) {
  std::vector<size_t> r = RecordOffsets(b);
  return r.empty() ? 8 : r.back() + GetU32(b, r.back());
}

bool Parses(const Bytes& b, PayloadArchive& archive) {
  return ParsePayloadArchive(b.data(), b.size(), &archive);
}

std::string Extracted(const PayloadArchive& archive, uint32_t index, bool* ok) {
  uint8_t* block = ExtractPayloadEntry(&archive, index, nullptr);
  *ok = block != nullptr;
  std::string out = block ? std::string(reinterpret_cast<char*>(block), archive.entries[index].unpackedSize)
                          : std::string();
  PayloadFree(nullptr, block);
  return out;
}

}  // namespace

TEST(Crc32, MatchesTheZipCrcForEveryLengthAndAlignment) {
  EXPECT_EQ(Crc32(0, "123456789", 9), 0xCBF43926u);
  EXPECT_EQ(Crc32(0, nullptr, 0), 0u);
  Bytes data(300);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 131 + 7);
  for (size_t start = 0; start < 9; ++start) {
    for (size_t n = 0; start + n <= data.size(); n += 1 + n / 7) {
      EXPECT_EQ(Crc32(0, data.data() + start, n), crc32(0, data.data() + start, static_cast<uInt>(n)))
          << "start " << start << " length " << n;
    }
  }
}

TEST(Crc32, ContinuesAcrossPieces) {
  const char text[] = "The product's files travel inside the setup.";
  const size_t n = sizeof(text) - 1;
  for (size_t cut = 0; cut <= n; ++cut) {
    EXPECT_EQ(Crc32(Crc32(0, text, cut), text + cut, n - cut), Crc32(0, text, n)) << cut;
  }
  // An empty piece, even one with no buffer at all, leaves the running CRC as it is.
  EXPECT_EQ(Crc32(Crc32(0, text, n), nullptr, 0), Crc32(0, text, n));
  EXPECT_EQ(Crc32(0xCBF43926u, text, 0), 0xCBF43926u);
}

TEST(ByteCursor, ReadsLittleAndBigEndianAndStopsAtTheEnd) {
  const uint8_t bytes[] = {1, 2, 3, 4, 5, 6};
  ByteCursor c;
  c.Init(bytes, sizeof(bytes), false);
  EXPECT_EQ(c.ReadU32(), 0x04030201u);
  EXPECT_EQ(c.ReadU32(), 0u);  // only two bytes left
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.ReadU8(), 0u);  // and nothing more once a read failed
  EXPECT_EQ(c.left, 2u);

  c.Init(bytes, sizeof(bytes), true);
  EXPECT_EQ(c.ReadU32(), 0x01020304u);
  c.Skip(3);  // more than left: nothing moves
  EXPECT_FALSE(c.ok);
  EXPECT_EQ(c.left, 2u);

  c.Init(bytes, sizeof(bytes), false);
  c.Skip(5);
  EXPECT_EQ(c.ReadU8(), 6u);
  EXPECT_TRUE(c.ok);
  EXPECT_EQ(c.ReadU8(), 0u);
  EXPECT_FALSE(c.ok);
}

TEST(PayloadParse, AcceptsWellFormedContainers) {
  PayloadArchive archive;
  Built empty = BuildStored({});
  ASSERT_EQ(empty.bytes.size(), 12u);
  EXPECT_TRUE(Parses(empty.bytes, archive));
  EXPECT_EQ(archive.count, 0u);

  std::vector<StoredFile> full;
  for (int i = 0; i < 128; ++i) full.push_back({"f\\" + std::to_string(i) + ".txt", std::string(i % 5, 'x')});
  Built b = BuildStored(full);
  ASSERT_TRUE(Parses(b.bytes, archive));
  ASSERT_EQ(archive.count, 128u);
  EXPECT_STREQ(archive.entries[127].name, "f\\127.txt");
  EXPECT_EQ(archive.entries[127].fileTime.dwLowDateTime, 0x89ABCDEFu);
  EXPECT_EQ(archive.entries[127].fileTime.dwHighDateTime, 0x01DC0000u);
  EXPECT_EQ(archive.entries[3].data, b.bytes.data() + b.areas[3]);  // indexed in place
}

TEST(PayloadParse, RejectsDamagedContainersAndLeavesNoEntries) {
  const std::vector<StoredFile> files = {{"a.txt", "alpha"}, {"sub\\b.txt", "bravo"}, {"c.bin", ""}};
  struct Case {
    const char* what;
    std::function<void(Built&)> damage;
  };
  const Case cases[] = {
      {"7 bytes", [](Built& b) { b.bytes.resize(7); }},
      {"wrong magic", [](Built& b) { b.bytes[0] = 'b'; }},
      {"count 129", [](Built& b) { PutU32(b.bytes, 4, 129); }},
      {"count larger than the records", [](Built& b) { PutU32(b.bytes, 4, 4); }},
      {"record length 24",
       [](Built& b) {
         PutU32(b.bytes, b.records[1], 24);
         FixHeaderCrc(b);
       }},
      {"record length 1025",
       [](Built& b) {
         PutU32(b.bytes, b.records[1], 1025);
         FixHeaderCrc(b);
       }},
      {"record past the end", [](Built& b) { PutU32(b.bytes, b.records[2], 1024); }},
      {"record length near 4 GiB", [](Built& b) { PutU32(b.bytes, b.records[0], 0xFFFFFFF0u); }},
      {"record without its final 0",
       [](Built& b) {
         b.bytes[b.records[1] + GetU32(b.bytes, b.records[1]) - 1] = 'x';
         FixHeaderCrc(b);
       }},
      {"directory byte changed", [](Built& b) { b.bytes[b.records[1] + 25] ^= 1; }},
      {"header CRC changed", [](Built& b) { b.bytes[b.headerCrc] ^= 0x80; }},
      {"header CRC cut off", [](Built& b) { b.bytes.resize(b.headerCrc + 2); }},
      {"one trailing byte", [](Built& b) { b.bytes.push_back(0); }},
      {"one byte missing", [](Built& b) { b.bytes.pop_back(); }},
      {"packed size past the end",
       [](Built& b) {
         PutU32(b.bytes, b.records[0] + 4, 100);
         FixHeaderCrc(b);
       }},
      {"packed size near 4 GiB",
       [](Built& b) {
         PutU32(b.bytes, b.records[0] + 4, 0xFFFFFFFFu);
         FixHeaderCrc(b);
       }},
  };
  for (const Case& c : cases) {
    Built b = BuildStored(files);
    PayloadArchive archive;
    ASSERT_TRUE(Parses(b.bytes, archive));
    ASSERT_EQ(archive.count, 3u);
    c.damage(b);
    EXPECT_FALSE(Parses(b.bytes, archive)) << c.what;
    EXPECT_EQ(archive.count, 0u) << c.what;
    bool ok = true;
    Extracted(archive, 0, &ok);
    EXPECT_FALSE(ok) << c.what;
  }
}

// Each name alone, and as the second entry of a container: a safe name parses with both entries,
// an unsafe one refuses the whole container.
namespace {

struct NameCase {
  std::string name;
  bool safe;
};

template <size_t N>
void ExpectNameVerdicts(const NameCase (&cases)[N]) {
  for (const NameCase& c : cases) {
    EXPECT_EQ(IsSafePayloadName(c.name.c_str()), c.safe) << '"' << c.name << '"';
    Built b = BuildStored({{"first.txt", "1"}, {c.name, "payload"}});
    PayloadArchive archive;
    EXPECT_EQ(Parses(b.bytes, archive), c.safe) << '"' << c.name << '"';
    EXPECT_EQ(archive.count, c.safe ? 2u : 0u) << '"' << c.name << '"';
  }
}

}  // namespace

TEST(PayloadParse, RejectsNamesThatLeaveTheTargetFolder) {
  const NameCase cases[] = {
      {"", false},
      {"\\Windows\\evil.dll", false},
      {"/etc/evil", false},
      {"\\\\server\\share\\x", false},
      {"C:evil.txt", false},
      {"C:\\evil.txt", false},
      {"readme.txt:stream", false},
      {"..", false},
      {"..\\evil.txt", false},
      {"a\\..\\..\\evil.txt", false},
      {"a/../evil.txt", false},
      {"a\\..", false},
      {"a\\.. \\evil.txt", false},
      {"a\\...\\evil.txt", false},
      {"a\\. .\\evil.txt", false},
      {"readme.txt", true},
      {".hidden", true},
      {"a..b\\c", true},
      {"..a\\b", true},
      {"Utils\\tool.exe", true},
      {"\xE6\x96\x87\xE6\xA1\xA3\\\xE8\xAF\xB4\xE6\x98\x8E.txt", true},
  };
  ExpectNameVerdicts(cases);
}

TEST(PayloadParse, RejectsNamesThatWindowsWouldChangeOrOpenAsADevice) {
  const NameCase cases[] = {
      // Devices, in any component, with or without an extension, in any case.
      {"NUL", false},
      {"sub\\NUL.txt", false},
      {"sub\\nul.tar.gz", false},
      {"sub/Con", false},
      {"prn.log", false},
      {"aux\\x.txt", false},
      {"COM1", false},
      {"Utils\\com9.dll", false},
      {"lpt1.txt", false},
      {"LPT9\\x", false},
      {"COM\xC2\xB9.txt", false},  // the superscript 1
      {"lpt\xC2\xB3", false},      // the superscript 3
      {"CONIN$", false},
      {"conout$.txt", false},
      {"NUL .txt", false},
      {"CONSOLE.txt", true},
      {"nul_x.txt", true},
      {"COM10", true},
      {"LPT", true},
      {"x.nul", true},
      {"CON$", true},
      // Components that end in a dot or a blank, which Windows strips.
      {"trail. ", false},
      {"trail.", false},
      {"dir \\x.txt", false},
      {"dir.\\x.txt", false},
      {"a\\.\\b.txt", false},
      {"name ", false},
      {" lead.txt", true},
      {"a b.txt", true},
      // Not valid UTF-8: a converter that drops the bad byte would make ".\xFF." into "..".
      {".\xFF.\\evil.txt", false},
      {"a\xFF.txt", false},
      {"\xC0\xAF", false},                  // overlong "/"
      {"\xE0\x80\xAE\xE0\x80\xAE", false},  // overlong dots
      {"\xED\xA0\x80.txt", false},          // an encoded surrogate
      {"\xF4\x90\x80\x80", false},          // past U+10FFFF
      {"\xE6\x96", false},                  // cut short
      {"\xF0\x9F\x98\x80.txt", true},
  };
  ExpectNameVerdicts(cases);
}

namespace {

std::string Repeated(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

}  // namespace

TEST(PayloadParse, RejectsNamesThatWindowsFoldsOrRefusesToCreate) {
  const std::string kHan = "\xE6\x96\x87";        // one UTF-16 unit in three bytes
  const std::string kEmoji = "\xF0\x9F\x98\x80";  // two UTF-16 units in four bytes
  const NameCase cases[] = {
      // An empty component: Windows folds the separators around it, so the name is another one.
      {"d\\\\x.txt", false},
      {"d//x.txt", false},
      {"d\\/x.txt", false},
      {"f\\", false},
      {"f/", false},
      {"a\\b\\", false},
      {"\\", false},
      // Characters Windows refuses in a file or folder name.
      {"a<b.txt", false},
      {"a>b.txt", false},
      {"say\"hi\".txt", false},
      {"a|b.txt", false},
      {"what?.txt", false},
      {"*.txt", false},
      {"dir?\\x.txt", false},
      {"\x01", false},
      {"bell\x07.txt", false},
      {"tab\there.txt", false},
      {"sub\\line\nfeed", false},
      {"x\x1F", false},
      {"x\x7F", true},
      {"a b,c;d=e[f]g{h}i'j+k!l@m#n$o%p^q&r~s`t.txt", true},
      // Components of more than 255 UTF-16 units.
      {std::string(255, 'x'), true},
      {std::string(256, 'x'), false},
      {"d\\" + std::string(256, 'x') + "\\f.txt", false},
      {std::string(255, 'x') + "\\" + std::string(255, 'y'), true},
      {Repeated(kHan, 255), true},
      {Repeated(kHan, 256), false},
      {Repeated(kEmoji, 127) + "x", true},
      {Repeated(kEmoji, 128), false},
      // COM0 and LPT0: reserved with the other port names, read the same way.
      {"COM0", false},
      {"com0.txt", false},
      {"Utils\\LPT0.dll", false},
      {"lpt0", false},
      {"Com0 .log", false},
      {"COM0\\x.txt", false},
      {"COM00", true},
      {"LPT0x", true},
      {"xCOM0", true},
      {"COM.0", true},
  };
  ExpectNameVerdicts(cases);
}

TEST(PayloadParse, RejectsTwoNamesThatAreEqualIgnoringCase) {
  struct Case {
    const char* first;
    const char* second;
    bool valid;
  };
  const Case cases[] = {
      {"dup.txt", "DUP.txt", false},
      {"Utils\\a.dll", "utils/A.DLL", false},
      {"sub\\x", "sub/x", false},
      {"\xC3\xA9t\xC3\xA9.txt", "\xC3\x89T\xC3\x89.TXT", false},  // e acute, lower and upper
      {"\xD0\xB4\xD0\xB0", "\xD0\x94\xD0\x90", false},            // Cyrillic
      {"\xCE\xB1", "\xCE\x91", false},                            // Greek alpha
      {"\xEF\xBD\x81", "\xEF\xBC\xA1", false},                    // fullwidth a and A
      {"a.txt", "b.txt", true},
      {"a\\x", "b\\X", true},
      {"\xC3\x9F", "\xE1\xBA\x9E", true},              // sharp s has no one-character upper case
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", true},  // outside the BMP: not folded
  };
  for (const Case& c : cases) {
    Built b = BuildStored({{c.first, "1"}, {"middle.txt", "2"}, {c.second, "3"}});
    PayloadArchive archive;
    EXPECT_EQ(Parses(b.bytes, archive), c.valid) << '"' << c.first << "\" \"" << c.second << '"';
    EXPECT_EQ(archive.count, c.valid ? 3u : 0u);
  }
}

TEST(PayloadParse, RejectsANameThatIsAlsoAnotherEntrysFolder) {
  struct Case {
    std::vector<std::string> names;
    bool valid;
  };
  const Case cases[] = {
      {{"a", "a\\b.txt"}, false},
      {{"a\\b.txt", "a"}, false},
      {{"A", "x.txt", "a/b.txt"}, false},
      {{"sub\\deep", "SUB\\Deep\\er\\leaf.txt"}, false},
      // Names that sort between a name and its entries: "A" < "A.TXT" < "A\B".
      {{"a", "a.txt", "a\\b"}, false},
      {{"a\\b", "a!", "a"}, false},
      // Folded separators would make these one file: refused for the empty component.
      {{"d\\x.txt", "d\\\\x.txt"}, false},
      {{"a", "ab\\c"}, true},
      {{"a", "a.b\\c"}, true},
      {{"a.txt", "a\\b"}, true},
      {{"a\\b", "a\\c", "a\\d\\e"}, true},
      {{"x\\a", "a\\x"}, true},
  };
  for (const Case& c : cases) {
    std::vector<StoredFile> files;
    std::string what;
    for (const std::string& name : c.names) {
      files.push_back({name, "data of " + name});
      what += '"' + name + "\" ";
    }
    Built b = BuildStored(files);
    PayloadArchive archive;
    EXPECT_EQ(Parses(b.bytes, archive), c.valid) << what;
    EXPECT_EQ(archive.count, c.valid ? c.names.size() : 0u) << what;
  }
}

TEST(PayloadNames, EntryPathIsTheFolderJoinedWithTheCheckedName) {
  struct FreeDeleter {
    void operator()(wchar_t* p) const { std::free(p); }
  };
  struct Case {
    const wchar_t* folder;
    const char* name;
    const wchar_t* path;  // NULL: refused
  };
  const Case cases[] = {
      {L"C:\\out", "readme.txt", L"C:\\out\\readme.txt"},
      {L"C:\\out\\", "Utils/a.dll", L"C:\\out\\Utils/a.dll"},
      {L"C:\\out", "\xE6\x96\x87\\x", L"C:\\out\\\x6587\\x"},
      {L"C:\\out", "sub\\NUL.txt", nullptr},
      {L"C:\\out", ".\xFF.\\x", nullptr},
      {L"C:\\out", "..\\x", nullptr},
      {L"C:\\out", "", nullptr},
      {L"C:\\out", "d\\\\x.txt", nullptr},
      {L"C:\\out", "what?.txt", nullptr},
      {L"C:\\out", "COM0", nullptr},
  };
  for (const Case& c : cases) {
    std::unique_ptr<wchar_t, FreeDeleter> path(PayloadEntryPath(c.folder, c.name));
    if (!c.path) {
      EXPECT_EQ(path.get(), nullptr) << '"' << c.name << '"';
    } else {
      ASSERT_NE(path.get(), nullptr) << '"' << c.name << '"';
      EXPECT_EQ(std::wstring(path.get()), c.path) << '"' << c.name << '"';
    }
  }
}

TEST(PayloadExtract, StoredEntries) {
  Built b = BuildStored({{"a.txt", "alpha"}, {"empty.txt", ""}, {"c.txt", "charlie"}});
  PayloadArchive archive;
  ASSERT_TRUE(Parses(b.bytes, archive));
  bool ok = false;
  EXPECT_EQ(Extracted(archive, 0, &ok), "alpha");
  EXPECT_TRUE(ok);
  EXPECT_EQ(Extracted(archive, 1, &ok), "");  // packed size 1, unpacked 0: an empty block
  EXPECT_TRUE(ok);
  Extracted(archive, 3, &ok);  // index equal to the count
  EXPECT_FALSE(ok);
  Extracted(archive, 0xFFFFFFFFu, &ok);
  EXPECT_FALSE(ok);

  struct Case {
    const char* what;
    std::function<void(Built&)> damage;
  };
  const Case cases[] = {
      {"stored byte changed", [](Built& b) { b.bytes[b.areas[2] + 3] ^= 1; }},
      {"recorded CRC changed",
       [](Built& b) {
         b.bytes[b.records[2] + 12] ^= 1;
         FixHeaderCrc(b);
       }},
      {"unpacked size one less",
       [](Built& b) {
         PutU32(b.bytes, b.records[2] + 8, 6);
         FixHeaderCrc(b);
       }},
      {"unpacked size one more",
       [](Built& b) {
         PutU32(b.bytes, b.records[2] + 8, 8);
         FixHeaderCrc(b);
       }},
      {"method 2", [](Built& b) { b.bytes[b.areas[2]] = 2; }},
      {"method 0x80", [](Built& b) { b.bytes[b.areas[2]] = 0x80; }},
  };
  for (const Case& c : cases) {
    Built d = BuildStored({{"a.txt", "alpha"}, {"empty.txt", ""}, {"c.txt", "charlie"}});
    c.damage(d);
    ASSERT_TRUE(Parses(d.bytes, archive)) << c.what;
    Extracted(archive, 2, &ok);
    EXPECT_FALSE(ok) << c.what;
    EXPECT_EQ(Extracted(archive, 0, &ok), "alpha") << c.what;  // the others are untouched
  }
}

// The CRC-32 alone cannot stand for the size rule: here it is that of exactly the bytes a copy of
// the recorded unpacked size would take from behind the method byte (still inside the container).
TEST(PayloadExtract, StoredEntryMustBeItsUnpackedSizePlusTheMethodByte) {
  const std::vector<StoredFile> files = {{"a.txt", "alpha"}, {"c.txt", "charlie"}, {"z.txt", "zulu"}};
  struct Case {
    const char* what;
    uint32_t index;
    uint32_t unpacked;
  };
  const Case cases[] = {
      {"unpacked size one less", 1, 6},           {"unpacked size five less", 1, 2},
      {"unpacked size 0 of a longer area", 1, 0}, {"unpacked size one more", 1, 8},
      {"unpacked size two more", 0, 7},
  };
  for (const Case& c : cases) {
    Built b = BuildStored(files);
    const size_t copied = b.areas[c.index] + 1;
    ASSERT_LE(copied + c.unpacked, b.bytes.size()) << c.what;
    PutU32(b.bytes, b.records[c.index] + 8, c.unpacked);
    PutU32(b.bytes, b.records[c.index] + 12, Crc32(0, b.bytes.data() + copied, c.unpacked));
    FixHeaderCrc(b);
    PayloadArchive archive;
    ASSERT_TRUE(Parses(b.bytes, archive)) << c.what;
    bool ok = true;
    Extracted(archive, c.index, &ok);
    EXPECT_FALSE(ok) << c.what;
    for (uint32_t other = 0; other < files.size(); ++other) {
      if (other == c.index) continue;
      EXPECT_EQ(Extracted(archive, other, &ok), files[other].data) << c.what;
      EXPECT_TRUE(ok) << c.what;
    }
  }
}

TEST(PayloadExtract, PackedSizeZeroFails) {
  Built b = BuildStored({{"a.txt", ""}});
  PutU32(b.bytes, b.records[0] + 4, 0);
  b.bytes.pop_back();
  FixHeaderCrc(b);
  PayloadArchive archive;
  ASSERT_TRUE(Parses(b.bytes, archive));
  bool ok = true;
  Extracted(archive, 0, &ok);
  EXPECT_FALSE(ok);
}

TEST(PayloadExtract, EveryEntryOfAPackedContainerMatchesItsFile) {
  Bytes good = ReadFile(Fixture("good.bin"));
  ASSERT_FALSE(good.empty());
  const std::vector<std::string> names = FixtureNames();
  PayloadArchive archive;
  ASSERT_TRUE(Parses(good, archive));
  ASSERT_EQ(archive.count, names.size());
  int methods[3] = {};
  for (uint32_t i = 0; i < archive.count; ++i) {
    ASSERT_EQ(names[i], archive.entries[i].name);
    std::string path = names[i];
    for (char& ch : path) ch = ch == '\\' ? '/' : ch;
    Bytes want = ReadFile(Fixture("src/" + path));
    bool ok = false;
    std::string got = Extracted(archive, i, &ok);
    EXPECT_TRUE(ok) << names[i];
    EXPECT_EQ(got, std::string(want.begin(), want.end())) << names[i];
    const uint8_t method = archive.entries[i].data[0];
    methods[method == kPayloadMethodStored ? 2 : method]++;
    if (method != kPayloadMethodStored) {
      // lc 3, lp 0, pb 2 and a 16 MiB dictionary, as the product's own payload.
      const Bytes props(archive.entries[i].data + 1, archive.entries[i].data + 6);
      EXPECT_EQ(props, (Bytes{0x5D, 0x00, 0x00, 0x00, 0x01})) << names[i];
    }
  }
  EXPECT_GT(methods[0], 0);  // LZMA
  EXPECT_GT(methods[1], 0);  // LZMA with the x86 filter
  EXPECT_GT(methods[2], 0);  // stored
}

TEST(PayloadExtract, DamagedLzmaEntriesFailAlone) {
  const std::vector<std::string> names = FixtureNames();
  struct Case {
    const char* file;
    const char* damagedEntry;
  };
  const Case cases[] = {
      {"entry_crc.bin", "Utils\\helper.dll"}, {"stored_flip.bin", "readme.txt"},
      {"lzma_flip.bin", "Ondrel.exe"},        {"bad_method.bin", "Utils\\helper.dll"},
      {"no_end_marker.bin", "Ondrel.exe"},
  };
  for (const Case& c : cases) {
    Bytes bytes = ReadFile(Fixture(c.file));
    PayloadArchive archive;
    ASSERT_TRUE(Parses(bytes, archive)) << c.file;
    for (uint32_t i = 0; i < archive.count; ++i) {
      bool ok = false;
      Extracted(archive, i, &ok);
      EXPECT_EQ(ok, names[i] != c.damagedEntry) << c.file << ": " << names[i];
    }
  }
}

TEST(PayloadExtract, LzmaOutputMustBeExactlyTheUnpackedSize) {
  Bytes good = ReadFile(Fixture("good.bin"));
  PayloadArchive archive;
  ASSERT_TRUE(Parses(good, archive));
  const std::vector<size_t> records = RecordOffsets(good);
  for (uint32_t i = 0; i < archive.count; ++i) {
    const uint8_t method = archive.entries[i].data[0];
    if (method == kPayloadMethodStored || archive.entries[i].unpackedSize == 0) continue;
    for (int delta : {-1, +1}) {
      Bytes bent = good;
      PutU32(bent, records[i] + 8, archive.entries[i].unpackedSize + delta);
      PutU32(bent, DirectoryEnd(bent), Crc32(0, bent.data(), DirectoryEnd(bent)));
      PayloadArchive other;
      ASSERT_TRUE(Parses(bent, other));
      bool ok = true;
      Extracted(other, i, &ok);
      EXPECT_FALSE(ok) << archive.entries[i].name << " size " << delta;
    }
  }
}

TEST(PayloadParse, PackedFixturesTheSetupMustRefuse) {
  for (const char* file : {"header_crc.bin",
                           "trailing_byte.bin",
                           "missing_byte.bin",
                           "count_129.bin",
                           "record_nul.bin",
                           "name_parent.bin",
                           "name_rooted.bin",
                           "name_drive.bin",
                           "name_device.bin",
                           "name_trailing.bin",
                           "name_case_twin.bin",
                           "name_not_utf8.bin",
                           "name_empty_component.bin",
                           "name_trailing_separator.bin",
                           "name_refused_char.bin",
                           "name_control_char.bin",
                           "name_long_component.bin",
                           "name_file_then_folder.bin",
                           "name_folder_then_file.bin",
                           "name_com0.bin",
                           "name_lpt0.bin"}) {
    Bytes bytes = ReadFile(Fixture(file));
    ASSERT_FALSE(bytes.empty()) << file;
    PayloadArchive archive;
    EXPECT_FALSE(Parses(bytes, archive)) << file;
    EXPECT_EQ(archive.count, 0u) << file;
  }
}

namespace {

// Counts what goes through it, and can refuse from a given allocation on.
struct CountingAllocator {
  PayloadAllocator base;
  int allocations = 0;
  int releases = 0;
  int refuseFrom = -1;
};

void* CountingAllocate(PayloadAllocator* self, size_t bytes) {
  auto* a = reinterpret_cast<CountingAllocator*>(self);
  if (a->refuseFrom >= 0 && a->allocations >= a->refuseFrom) return nullptr;
  ++a->allocations;
  return std::malloc(bytes ? bytes : 1);
}

void CountingRelease(PayloadAllocator* self, void* block) {
  ++reinterpret_cast<CountingAllocator*>(self)->releases;
  std::free(block);
}

}  // namespace

TEST(PayloadExtract, AllocatesOnlyThroughTheGivenAllocator) {
  Bytes good = ReadFile(Fixture("good.bin"));
  PayloadArchive archive;
  ASSERT_TRUE(Parses(good, archive));
  for (uint32_t i = 0; i < archive.count; ++i) {
    for (int refuseFrom : {-1, 0, 1}) {
      CountingAllocator a{{CountingAllocate, CountingRelease}};
      a.refuseFrom = refuseFrom;
      uint8_t* block = ExtractPayloadEntry(&archive, i, &a.base);
      const bool lzma = archive.entries[i].data[0] != kPayloadMethodStored;
      // The block, and for LZMA the decoder's tables: a refusal of either gives NULL.
      const bool expectBlock = refuseFrom < 0 || (refuseFrom == 1 && !lzma);
      EXPECT_EQ(block != nullptr, expectBlock) << archive.entries[i].name << " refuse " << refuseFrom;
      PayloadFree(&a.base, block);
      EXPECT_EQ(a.allocations, a.releases) << archive.entries[i].name;
    }
  }
}
