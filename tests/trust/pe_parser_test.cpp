// The PE parser over images built here (headers, sections, resources, certificate tables), and the
// signed-range streams against an independent "zero or remove, then hash" oracle on the fixtures
// and on the real PE files of the Wine installation.
#include <gtest/gtest.h>

#include <dirent.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/memory_platform.h"
#include "trust/digest.h"
#include "trust/pe_parser.h"

namespace {

// Builds small PE images in memory, hands them to PeImageParser through MemoryPlatform, and
// compares what the parser reports or hashes with results worked out here by plainer means. A
// PeLayout describes an image and Build turns it into bytes plus the offsets the tests need; some
// tests then patch those bytes before or after creating the parser. CheckStreams works on files
// from disk instead: it edits a copy, hashes it in one call and expects the parser's streamed
// digest to be equal. The reason for a refusal is read from io.lastLibraryError, next to the null
// or false return.
void Put16(std::vector<uint8_t>& d, size_t at, uint16_t v) {
  d[at] = uint8_t(v);
  d[at + 1] = uint8_t(v >> 8);
}
// Little-endian, lowest byte first, as PE fields are stored. Neither writer checks bounds, so the
// caller must have sized the vector to hold the whole field.
void Put32(std::vector<uint8_t>& d, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) d[at + i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const std::vector<uint8_t>& d, size_t at) {
  // The top byte is widened before its shift: a uint8_t promotes to int, and a value such as 0x80
  // shifted by 24 would not fit there.
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (uint32_t(d[at + 3]) << 24);
}

// What an image built by the test looks like.
struct PeLayout {
  bool pe32plus = false;
  uint16_t optSize = 224;
  uint32_t lfanew = 0x80;
  uint16_t sections = 2;
  bool native = false;
  bool headerBlock = false;
  const char* firstSectionName = ".text";
  int resourceSize = 128;             // size of RCDATA 864; -1: no resource directory at all
  std::vector<uint32_t> certLengths;  // certificate table entries (types alternate 0xF000, 2)
  int64_t certTableSizeDelta = 0;     // recorded size minus the real one
  uint32_t certAlignSkew = 0;         // bytes added before the table (breaks the alignment)
};

// Build's result: the file plus the two offsets that expectations are computed from. certTable
// stays 0 when the layout lists no certificates.
struct Image {
  std::vector<uint8_t> bytes;
  uint64_t sectionTable;
  uint64_t certTable;
};

// Writes headers, section table and resources into one zeroed buffer, then appends the
// certificates. With the default layout the optional header starts at 0x98, the section table at
// 0x178 and the resource section at 0x200, which makes a file of 0x400 bytes.
Image Build(const PeLayout& s) {
  const uint32_t o = s.lfanew + 24;
  const uint64_t sectionTable = o + s.optSize;
  const uint64_t headersEnd = sectionTable + 40ull * s.sections;
  // Rounded up to a multiple of 512: headers ending at 0x1C8 put the resources at 0x200. The file
  // length is then a multiple of 8 too, so an appended certificate table is aligned unless
  // certAlignSkew moves it.
  const uint32_t rsrcOff = uint32_t((headersEnd + 0x1FF) & ~0x1FFull);
  std::vector<uint8_t> d(rsrcOff + 0x200, 0);
  d[0] = 'M';
  d[1] = 'Z';
  Put32(d, 0x3C, s.lfanew);
  // The block sits at the fixed offset 128, whatever e_lfanew says. A layout that asks for it
  // needs a larger e_lfanew than the default 0x80, or the PE signature written next replaces the
  // magic.
  if (s.headerBlock) Put32(d, 128, HEADER_BLOCK_MAGIC);
  std::memcpy(&d[s.lfanew], "PE\0\0", 4);
  Put16(d, s.lfanew + 6, s.sections);
  Put16(d, s.lfanew + 20, s.optSize);
  Put16(d, o, s.pe32plus ? 0x20B : 0x10B);
  if (s.optSize >= 70) Put16(d, o + 68, s.native ? 1 : 2);
  // The data directories begin at 96 in a PE32 optional header and at 112 in PE32+. The resource
  // entry is number 2 at 8 bytes apiece, hence 112 and 128.
  const uint32_t resEntry = s.pe32plus ? 128 : 112;
  const uint32_t rsrcRva = 0x10000;
  // Skipped when the optional header is too short to hold the whole entry, since the write would
  // otherwise spill into the section table.
  if (s.resourceSize >= 0 && s.optSize >= resEntry + 8) {
    Put32(d, o + resEntry, rsrcRva);
    Put32(d, o + resEntry + 4, 0x200);
  }
  for (uint32_t i = 0; i < s.sections; ++i) {
    const size_t e = size_t(sectionTable) + 40 * i;
    const bool last = i + 1 == s.sections;
    std::strncpy(reinterpret_cast<char*>(&d[e]), i == 0 ? s.firstSectionName : last ? ".rsrc" : ".data", 8);
    Put32(d, e + 8, last ? 0x200 : 0x10);  // VirtualSize
    // The sections before the last are 0x10 bytes apart in memory. Even with 900 of them the
    // addresses stay below 0x5000, clear of the resource section at 0x10000, so an address in the
    // resources maps to the last section alone.
    Put32(d, e + 12, last ? rsrcRva : 0x1000 + 0x10 * i);
    Put32(d, e + 16, last ? 0x200 : 0);  // SizeOfRawData
    Put32(d, e + 20, last ? rsrcOff : 0);
  }
  if (s.resourceSize >= 0) {
    // Writes a resource directory with a single entry: the count of ID entries at +14, then the id
    // and its target after the 16-byte header. That makes 24 bytes per directory, which is why the
    // three levels start at 0x00, 0x18 and 0x30.
    auto dir = [&](uint32_t at, uint32_t id, uint32_t target) {
      Put16(d, rsrcOff + at + 14, 1);
      Put32(d, rsrcOff + at + 16, id);
      Put32(d, rsrcOff + at + 20, target);
    };
    // Type 10 (RCDATA), then name 864, then language 0x409. The high bit in a target marks another
    // directory; the language level leaves it clear and so points to the data entry at 0x48.
    dir(0x00, 10, 0x80000000u | 0x18);
    dir(0x18, 864, 0x80000000u | 0x30);
    dir(0x30, 0x409, 0x48);
    // A data entry holds a memory address, not an offset within the resources, so the parser has
    // to map it back through the section table to find the payload.
    Put32(d, rsrcOff + 0x48, rsrcRva + 0x60);
    Put32(d, rsrcOff + 0x4C, uint32_t(s.resourceSize));
    // All 128 bytes are written even when the recorded size is 127, so that case differs from the
    // accepted one by its size field only. Byte i holds i, which lets a test recognise the
    // payload.
    for (int i = 0; i < 128; ++i) d[rsrcOff + 0x60 + i] = uint8_t(i);
  }
  Image img{d, sectionTable, 0};
  if (!s.certLengths.empty()) {
    img.bytes.resize(img.bytes.size() + s.certAlignSkew, 0);
    img.certTable = img.bytes.size();
    int n = 0;
    for (uint32_t len : s.certLengths) {
      size_t at = img.bytes.size();
      // An entry takes its length rounded up to a multiple of 8: 13 takes 16 and 20 takes 24,
      // together 40. The minimum of 8 gives a zero-length entry room for its header.
      img.bytes.resize(at + std::max<size_t>(8, (len + 7) & ~7u), 0);
      std::vector<uint8_t> h(8);
      Put32(h, 0, len);
      Put16(h, 4, 0x0100);
      Put16(h, 6, n++ % 2 == 0 ? 0xF000 : 0x0002);
      std::memcpy(&img.bytes[at], h.data(), std::min<size_t>(8, img.bytes.size() - at));
    }
    const uint64_t size = img.bytes.size() - img.certTable;
    // The security entry is directory number 4: 96 + 32 or 112 + 32. A layout with certificates
    // needs an optSize of at least 136 (PE32) or 152 (PE32+), because these writes are not guarded
    // like the resource entry.
    const size_t entry = o + (s.pe32plus ? 144 : 128);
    Put32(img.bytes, entry, uint32_t(img.certTable));
    Put32(img.bytes, entry + 4, uint32_t(int64_t(size) + s.certTableSizeDelta));
    // A negative delta also cuts the file, so the recorded table still ends at the last byte.
    // Lengths 13 and 20 with -4 leave 36 bytes, and the second entry no longer fits; 16 and 16
    // with -16 leave one whole entry. A positive delta changes the recorded size alone and points
    // past the end.
    if (s.certTableSizeDelta < 0) img.bytes.resize(size_t(int64_t(img.bytes.size()) + s.certTableSizeDelta));
  }
  return img;
}

struct ParseCase {
  const char* name;
  PeLayout layout;
  bool ok;
  uint32_t error;
};

// The accepted optional header sizes start where the resource entry is complete: 112 + 8 = 120 for
// PE32 and 128 + 8 = 136 for PE32+, each tried together with the size one byte below.
TEST(PeImageParser, HeaderAndCertificateTableCases) {
  // Applies an edit to a default PeLayout, so a row of the table states just the fields in which
  // it differs.
  auto layout = [](auto edit) {
    PeLayout s;
    edit(s);
    return s;
  };
  const ParseCase cases[] = {
      {"plain PE32", layout([](PeLayout&) {}), true, 0},
      {"PE32 optional header 119", layout([](PeLayout& s) { s.optSize = 119; }), false, VERIFY_ERR_FORMAT},
      {"PE32 optional header 120", layout([](PeLayout& s) { s.optSize = 120; }), true, 0},
      {"PE32+ optional header 135", layout([](PeLayout& s) {
         s.pe32plus = true;
         s.optSize = 135;
       }),
       false, VERIFY_ERR_FORMAT},
      {"PE32+ optional header 136", layout([](PeLayout& s) {
         s.pe32plus = true;
         s.optSize = 136;
       }),
       true, 0},
      {"PE32+ optional header 240", layout([](PeLayout& s) {
         s.pe32plus = true;
         s.optSize = 240;
       }),
       true, 0},
      {"PE32 optional header 300", layout([](PeLayout& s) { s.optSize = 300; }), true, 0},
      {"900 sections", layout([](PeLayout& s) { s.sections = 900; }), true, 0},
      {"certificates 13 and 20 tile 40", layout([](PeLayout& s) {
         s.certLengths = {13, 20};
       }),
       true, 0},
      {"recorded size 36 cut by the walk", layout([](PeLayout& s) {
         s.certLengths = {13, 20};
         s.certTableSizeDelta = -4;
       }),
       false, VERIFY_ERR_FORMAT},
      {"257 certificates", layout([](PeLayout& s) { s.certLengths.assign(257, 8); }), false,
       VERIFY_ERR_CERT_TABLE},
      {"zero-length certificate", layout([](PeLayout& s) { s.certLengths = {0}; }), false,
       VERIFY_ERR_CERT_TABLE},
      {"unaligned certificate table", layout([](PeLayout& s) {
         s.certLengths = {16};
         s.certAlignSkew = 4;
       }),
       false, VERIFY_ERR_FORMAT},
      {"table past the end of the file", layout([](PeLayout& s) {
         s.certLengths = {16};
         s.certTableSizeDelta = 8;
       }),
       false, VERIFY_ERR_FORMAT},
      {"table ending before the end of the file", layout([](PeLayout& s) {
         s.certLengths = {16, 16};
         s.certTableSizeDelta = -16;
       }),
       true, 0},
  };
  for (const ParseCase& c : cases) {
    Image img = Build(c.layout);
    MemoryPlatform io(img.bytes);
    auto parser = PeImageParser::Create(io, true);
    EXPECT_EQ(parser != nullptr, c.ok) << c.name;
    if (!c.ok) {
      EXPECT_EQ(io.lastLibraryError, c.error) << c.name;
      continue;
    }
    // The mismatch was already recorded above; skipping here avoids a null dereference and lets
    // the remaining cases run.
    if (!parser) continue;
    // The parser stops at PE_MAX_SECTIONS_READ, and its end of headers follows the sections it
    // read, not the count in the file.
    const uint32_t read = std::min<uint32_t>(c.layout.sections, PE_MAX_SECTIONS_READ);
    EXPECT_EQ(parser->SectionsRead(), read) << c.name;
    EXPECT_EQ(parser->HeadersEnd(), img.sectionTable + 40ull * read) << c.name;
    // The resource section is the last one. With 900 sections it lies past the read limit, so its
    // address cannot be mapped and no signature is found, though the image itself is accepted.
    EXPECT_EQ(parser->GetResourceSignature() != nullptr, c.layout.sections < 900) << c.name;
    // The security entry may be absent from an accepted image: a PE32 header of 120 bytes holds
    // the resource entry but ends before 128 + 8 = 136.
    EXPECT_EQ(parser->HasSecurityEntry(), c.layout.optSize >= (c.layout.pe32plus ? 152 : 136)) << c.name;
  }
}

TEST(PeImageParser, MalformedHeadersAreFormatErrors) {
  // One overwritten field per case. The offsets hold for the default layout only, where the PE
  // signature is at 0x80 and the optional header 24 bytes later; 0x5A4E stores "NZ" in place of
  // "MZ".
  struct Patch {
    const char* name;
    size_t at;
    uint32_t value;
    int width;
  };
  const Patch patches[] = {
      {"no MZ", 0, 0x5A4E, 2},
      {"e_lfanew 0", 0x3C, 0, 4},
      {"e_lfanew negative", 0x3C, 0x80000000u, 4},
      {"e_lfanew past the end", 0x3C, 0x100000, 4},
      {"no PE signature", 0x80, 0x00004551, 4},
      {"unknown optional magic", 0x80 + 24, 0x0107, 2},
  };
  for (const Patch& p : patches) {
    Image img = Build(PeLayout{});
    if (p.width == 2) Put16(img.bytes, p.at, uint16_t(p.value));
    else Put32(img.bytes, p.at, p.value);
    MemoryPlatform io(img.bytes);
    EXPECT_EQ(PeImageParser::Create(io, true), nullptr) << p.name;
    EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_FORMAT) << p.name;
  }
  // A truncated file (half a DOS header).
  MemoryPlatform io(std::vector<uint8_t>{'M', 'Z', 0, 0});
  EXPECT_EQ(PeImageParser::Create(io, true), nullptr);
  EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_FORMAT);
}

// A signature that is absent, too short or not asked for gives a null pointer, while Create still
// succeeds. Callers must therefore test the pointer even when they hold a parser.
TEST(PeImageParser, ResourceSignatureLookup) {
  struct Case {
    const char* name;
    int resourceSize;
    bool wantResources;
    bool found;
  };
  const Case cases[] = {
      {"128 bytes", 128, true, true},
      {"127 bytes", 127, true, false},
      {"no resource directory", -1, true, false},
      {"resources not wanted", 128, false, false},
  };
  for (const Case& c : cases) {
    PeLayout s;
    s.resourceSize = c.resourceSize;
    Image img = Build(s);
    MemoryPlatform io(img.bytes);
    auto parser = PeImageParser::Create(io, c.wantResources);
    ASSERT_NE(parser, nullptr) << c.name;
    const uint8_t* sig = parser->GetResourceSignature();
    EXPECT_EQ(sig != nullptr, c.found) << c.name;
    if (sig) {
      EXPECT_EQ(sig[0], 0);
      EXPECT_EQ(sig[127], 127);
      EXPECT_NE(parser->ResourceDirOffset(), 0u);
    }
  }
}

// The rule needs a native PE32 image, the block magic and e_lfanew of at least 272, the end of the
// block that starts at 128. Each later row breaks one condition. HasInitSection stays false
// whenever the rule does not hold, even if a section is named INIT.
TEST(PeImageParser, HeaderBlockAndInitSection) {
  struct Case {
    const char* name;
    uint32_t lfanew;
    bool headerBlock, native, pe32plus;
    const char* section;
    bool rule, init;
  };
  const Case cases[] = {
      {"native PE32 with INIT", 0x110, true, true, false, "INIT", true, true},
      {"INIT followed by a letter", 0x110, true, true, false, "INITX", true, false},
      {"e_lfanew below 272", 0x100, true, true, false, "INIT", false, false},
      {"not native", 0x110, true, false, false, "INIT", false, false},
      {"PE32+", 0x110, true, true, true, "INIT", false, false},
      {"no block magic", 0x110, false, true, false, "INIT", false, false},
  };
  for (const Case& c : cases) {
    PeLayout s;
    s.lfanew = c.lfanew;
    s.headerBlock = c.headerBlock;
    s.native = c.native;
    s.pe32plus = c.pe32plus;
    s.optSize = c.pe32plus ? 240 : 224;
    s.firstSectionName = c.section;
    Image img = Build(s);
    MemoryPlatform io(img.bytes);
    auto parser = PeImageParser::Create(io, false);
    ASSERT_NE(parser, nullptr) << c.name;
    EXPECT_EQ(parser->HeaderBlockRule(), c.rule) << c.name;
    EXPECT_EQ(parser->HasInitSection(), c.init) << c.name;
  }
}

// The four entries start at 0, 16, 40 and 80 within the table, since each is rounded up to a
// multiple of 8. Listing yields positions in the table, so filtering by type 0xF000 gives 0 and 2
// rather than a fresh numbering.
TEST(PeImageParser, CertificateListingReadingAndPadding) {
  PeLayout s;
  s.certLengths = {13, 20, 40, 21};  // types 0xF000, 2, 0xF000, 2
  Image img = Build(s);
  img.bytes[img.certTable + 16 + 39] = 0;  // inside the third certificate
  MemoryPlatform io(img.bytes);
  auto parser = PeImageParser::Create(io, false);
  ASSERT_NE(parser, nullptr);
  uint16_t idx[256];
  uint32_t n = 0;
  ASSERT_TRUE(parser->ListCertificates(CERT_TYPE_ANY, idx, 256, &n));
  EXPECT_EQ(n, 4u);
  ASSERT_TRUE(parser->ListCertificates(0xF000, idx, 256, &n));
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(idx[0], 0);
  EXPECT_EQ(idx[1], 2);
  // Four matches do not fit in three slots, and the call fails instead of handing back a shortened
  // list as a success.
  EXPECT_FALSE(parser->ListCertificates(CERT_TYPE_ANY, idx, 3, &n));
  EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_CERT_LIST_FULL);

  uint8_t buf[64];
  uint32_t size = sizeof(buf);
  ASSERT_TRUE(parser->ReadCertificateByIndex(0, buf, &size));  // ends at 13 mod 8 = 5: 3 padding bytes
  // The size that comes back includes the padding: 13 is reported as 16.
  EXPECT_EQ(size, 16u);
  EXPECT_TRUE(parser->IsCertificatePaddingZero());
  size = sizeof(buf);
  ASSERT_TRUE(parser->ReadCertificateByIndex(2, buf, &size));  // ends on a multiple of 8
  EXPECT_EQ(size, 40u);
  // The capacity is passed in through size. A refusal leaves it at 20 and does not report the 40
  // bytes needed, so a caller cannot use it to size a second attempt.
  size = 20;
  EXPECT_FALSE(parser->ReadCertificateByIndex(2, buf, &size));
  EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_BUFFER_TOO_SMALL);
  EXPECT_EQ(size, 20u);
  // An index beyond the four entries has its own error, even though the buffer is still the small
  // one from the step before.
  EXPECT_FALSE(parser->ReadCertificateByIndex(9, buf, &size));
  EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_NO_CERTIFICATE);

  io.data[img.certTable + 14] = 7;  // a padding byte of the first certificate
  size = sizeof(buf);
  // The certificate is read again because IsCertificatePaddingZero takes no index and is asked
  // about the certificate just read. Offset 14 lies in the padding at 13 to 15.
  ASSERT_TRUE(parser->ReadCertificateByIndex(0, buf, &size));
  EXPECT_FALSE(parser->IsCertificatePaddingZero());
}

TEST(PeImageParser, TrailerSlotNeverInsideTheHeaders) {
  Image img = Build(PeLayout{});
  img.bytes.resize(0x300);  // headers end at 0x80+24+224+80 = 0x1D8; a slot would start at 0x30
  MemoryPlatform io(img.bytes);
  auto parser = PeImageParser::Create(io, false);
  ASSERT_NE(parser, nullptr);
  uint8_t rec[664];
  uint64_t slot = 0;
  // Starts as true so that the parser has to clear it. Having no trailer is a successful call with
  // found false, not an error.
  bool found = true;
  ASSERT_TRUE(parser->ReadTrailerSlot(rec, &slot, &found));
  EXPECT_FALSE(found);
}

// ---- The oracle: copy the file, zero or remove the ranges, hash the copy in one call. ----

std::vector<uint8_t> ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Adapts the MD5 update to the parser's callback. Returning true keeps the hashing going; a false
// return makes the parser stop with VERIFY_ERR_HASH_CALLBACK.
bool Md5Cb(void* st, const uint8_t* p, uint32_t n) {
  Md5DigestUpdate(static_cast<Md5DigestContext*>(st), p, n);
  return true;
}

// Adds the file as little-endian 16-bit words, folding the carry back in, then adds the file size:
// 0xFFFF + 2 gives 0x10001, which folds to 2. The CheckSum field is skipped as two whole words, so
// its offset must be even. An odd last byte counts as the low half of a word.
uint32_t OracleChecksum(const std::vector<uint8_t>& d, uint64_t checksumAt) {
  uint64_t sum = 0;
  for (size_t i = 0; i < d.size(); i += 2) {
    if (i >= checksumAt && i < checksumAt + 4) continue;
    uint32_t w = d[i] | (i + 1 < d.size() ? d[i + 1] << 8 : 0);
    sum += w;
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  sum = (sum & 0xFFFF) + (sum >> 16);
  return uint32_t(sum & 0xFFFF) + uint32_t(d.size());
}

// Checks the three streams and the checksum of one file against the oracle.
void CheckStreams(const std::string& path) {
  std::vector<uint8_t> d = ReadFile(path);
  MemoryPlatform io(d);
  auto parser = PeImageParser::Create(io, true);
  if (!parser || !parser->HasSecurityEntry()) return;  // not every file of a folder is an image we sign
  const uint64_t cs = parser->ChecksumFieldOffset();
  const uint64_t se = parser->SecurityEntryOffset();

  // Certificate stream: CheckSum, security entry and every 0xF000 certificate removed.
  {
    std::vector<uint8_t> copy;
    // The ranges must be in ascending order, because the loop below copies the gaps between them.
    // CheckSum comes before the security entry in the optional header, and the certificates follow
    // in table order.
    std::vector<std::pair<uint64_t, uint64_t>> cut = {{cs, 4}, {se, 8}};
    for (uint32_t i = 0; i < parser->CertCount(); ++i)
      if (parser->Cert(i).type == 0xF000)
        cut.push_back(
            {parser->CertTableOffset() + parser->Cert(i).offset, (parser->Cert(i).length + 7) & ~7u});
    uint64_t p = 0;
    for (auto& c : cut) {
      copy.insert(copy.end(), d.begin() + p, d.begin() + c.first);
      p = c.first + c.second;
    }
    copy.insert(copy.end(), d.begin() + p, d.end());
    // A file without certificates is hashed as if padded with zeros to the multiple of 8 where a
    // table could start. A length of 1001 gets 7 bytes; the outer % 8 keeps an aligned length at
    // 0.
    if (parser->CertCount() == 0) copy.resize(copy.size() + ((8 - d.size() % 8) % 8), 0);
    Md5DigestContext ctx;
    Md5DigestInit(&ctx);
    uint32_t stored = 0, computed = 0;
    ASSERT_TRUE(parser->GetCertificateDigestStream(&Md5Cb, &ctx, &stored, &computed)) << path;
    uint8_t out[16];
    Md5DigestFinal(out, &ctx);
    std::vector<uint8_t> got(out, out + 16);
    uint8_t want[16];
    Md5OfBuffer(copy.data(), copy.size(), want);
    EXPECT_EQ(got, std::vector<uint8_t>(want, want + 16)) << path << " certificate stream";
    // The checksum comes from the same pass as the digest but covers the whole file, including the
    // certificates removed from the stream. The stored value is just the field as found and need
    // not match.
    EXPECT_EQ(computed, OracleChecksum(d, cs)) << path << " checksum";
    EXPECT_EQ(stored, Get32(d, size_t(cs))) << path;
  }
  // Trailer stream, with a pretend trailer in the last 664 bytes.
  if (d.size() >= parser->HeadersEnd() + 664 + parser->CertTableSize() && d.size() > 1000) {
    const uint64_t end = d.size() - parser->CertTableSize();
    const uint64_t slot = end - 664;
    // The three setters must run before GetTrailerDigestStream, which has no other source for this
    // made-up trailer. The signature covers 144 to 656 of the 664 bytes, so the first 144 and the
    // last 8 are still hashed.
    parser->SetTrailerSignatureOffset(slot + 144);
    parser->SetTrailerSignatureLength(512);
    parser->SetTrailerEnd(end);
    std::vector<uint8_t> copy(d.begin(), d.begin() + end);
    // Ranges are zeroed here, not removed as in the certificate stream, so the bytes after them
    // keep their offsets.
    std::fill(copy.begin() + cs, copy.begin() + cs + 4, 0);
    std::fill(copy.begin() + se, copy.begin() + se + 8, 0);
    std::fill(copy.begin() + slot + 144, copy.begin() + slot + 656, 0);
    if (parser->HeaderBlockRule() && parser->HasInitSection())
      std::fill(copy.begin() + 128, copy.begin() + 272, 0);
    Md5DigestContext ctx;
    Md5DigestInit(&ctx);
    ASSERT_TRUE(parser->GetTrailerDigestStream(&Md5Cb, &ctx)) << path;
    uint8_t out[16];
    Md5DigestFinal(out, &ctx);
    uint8_t want[16];
    Md5OfBuffer(copy.data(), copy.size(), want);
    EXPECT_EQ(0, std::memcmp(out, want, 16)) << path << " trailer stream";
  }
  // Resource stream: up to the resource directory.
  if (parser->GetResourceSignature() && parser->ResourceDirOffset() > se + 8) {
    std::vector<uint8_t> copy(d.begin(), d.begin() + parser->ResourceDirOffset());
    std::fill(copy.begin() + cs, copy.begin() + cs + 4, 0);
    std::fill(copy.begin() + se, copy.begin() + se + 8, 0);
    Md5DigestContext ctx;
    Md5DigestInit(&ctx);
    ASSERT_TRUE(parser->GetResourceDigestStream(&Md5Cb, &ctx)) << path;
    uint8_t out[16];
    Md5DigestFinal(out, &ctx);
    uint8_t want[16];
    Md5OfBuffer(copy.data(), copy.size(), want);
    EXPECT_EQ(0, std::memcmp(out, want, 16)) << path << " resource stream";
  }
}

// A folder that cannot be opened gives an empty list, which the callers report as a failure. The
// suffix match is case-sensitive, and readdir promises no order, so which files make up a limited
// list can vary.
std::vector<std::string> ListFolder(const std::string& dir, size_t limit) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && (n.substr(n.size() - 4) == ".dll" || n.substr(n.size() - 4) == ".exe"))
        out.push_back(dir + "/" + n);
      if (out.size() >= limit) break;
    }
    closedir(d);
  }
  return out;
}

TEST(SignedRanges, StreamsEqualTheOracleOnFixtures) {
  for (const char* sub : {"/synth", "/wine"}) {
    const std::string dir = std::string(TRUST_FIXTURES_UNIX) + sub;
    const std::vector<std::string> files = ListFolder(dir, 100);
    EXPECT_FALSE(files.empty()) << "no signed fixtures in " << dir << " (target trust_fixtures)";
    for (const std::string& f : files) CheckStreams(f);
  }
}

TEST(SignedRanges, StreamsEqualTheOracleOnWinePeFiles) {
  const std::vector<std::string> files = ListFolder(TRUST_WINE_DLLS_UNIX, 400);
  ASSERT_FALSE(files.empty()) << "no PE files at " << TRUST_WINE_DLLS_UNIX << " (package wine32)";
  for (const std::string& f : files) CheckStreams(f);
}

// Odd pieces split a 16-bit word between two calls: the first bytes, 07 and 26, must count as
// 0x2607 even when they arrive one at a time. The length of 1001 also leaves a single byte for
// Final.
TEST(PeChecksum, OddPiecesCarryTheirLastByte) {
  std::vector<uint8_t> d(1001);
  for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(i * 31 + 7);
  PeChecksum whole;
  whole.Update(d.data(), uint32_t(d.size()));
  for (uint32_t piece : {1u, 3u, 7u, 333u}) {
    PeChecksum parts;
    for (uint32_t at = 0; at < d.size(); at += piece)
      parts.Update(d.data() + at, std::min<uint32_t>(piece, uint32_t(d.size()) - at));
    EXPECT_EQ(parts.Final(d.size()), whole.Final(d.size())) << piece;
  }
  // No index reaches an offset this large, so the oracle skips no word. Final has already been
  // called on whole in the loop, so it must leave the sum unchanged.
  EXPECT_EQ(whole.Final(d.size()), OracleChecksum(d, uint64_t(-8)));
}

TEST(HashFileRanges, RefusesOverlapsBackwardsAndOutOfFileRanges) {
  Image img = Build(PeLayout{});
  MemoryPlatform io(img.bytes);
  auto parser = PeImageParser::Create(io, false);
  ASSERT_NE(parser, nullptr);
  Md5DigestContext ctx;
  struct Case {
    const char* name;
    std::vector<HashRange> ranges;
    bool ok;
    uint32_t error;
  };
  const uint64_t size = img.bytes.size();
  const Case cases[] = {
      {"sorted", {{8, 4, 1, 1, 0}, {16, 4, 1, 1, 0}}, true, 0},
      {"overlapping", {{8, 8, 1, 1, 0}, {12, 4, 1, 1, 0}}, false, VERIFY_ERR_FORMAT},
      {"backwards", {{16, 4, 1, 1, 0}, {8, 4, 1, 1, 0}}, false, VERIFY_ERR_FORMAT},
      {"past the end", {{size - 2, 4, 1, 1, 0}}, false, VERIFY_ERR_FORMAT},
      {"stop beyond the end", {{size + 1, 0, 0, 1, 0}}, false, VERIFY_ERR_FORMAT},
      {"zero fill over 32 KiB", {{0, 0x8001, 1, 1, 0}}, false, VERIFY_ERR_RANGE_TOO_LARGE},
  };
  for (const Case& c : cases) {
    // The range of 0x8001 bytes would not fit in the 0x400-byte image and would fail as out of
    // file first. This case has to stay last, because the two end-of-file cases use the size taken
    // before the file grows.
    if (c.ranges[0].length == 0x8001) io.data.resize(0x9000);
    Md5DigestInit(&ctx);
    // Cleared for each case, since the accepted one expects 0 and an error from an earlier call
    // would otherwise remain.
    io.lastLibraryError = 0;
    EXPECT_EQ(parser->HashFileRanges(c.ranges.data(), uint32_t(c.ranges.size()), &Md5Cb, &ctx, nullptr,
                                     nullptr, nullptr),
              c.ok)
        << c.name;
    EXPECT_EQ(io.lastLibraryError, c.error) << c.name;
  }
  auto failing = [](void*, const uint8_t*, uint32_t) { return false; };
  const HashRange one = {8, 4, 1, 1, 0};
  EXPECT_FALSE(parser->HashFileRanges(&one, 1, failing, nullptr, nullptr, nullptr, nullptr));
  EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_HASH_CALLBACK);
}

}  // namespace
