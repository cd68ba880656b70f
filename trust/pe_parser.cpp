#include "trust/pe_parser.h"

#include <cstring>
#include <new>
#include <vector>

#include "trust/verify_types.h"
#include "util/le_bytes.h"
#include "util/pe_layout.h"

namespace {

// The verifier's own rules on top of the format: the optional header's smallest accepted size and
// how much of it is read, for PE32 and PE32+; the maker's header block of native images.
constexpr uint32_t kPe32MinOptionalHeader = 120;
constexpr uint32_t kPe32MaxOptionalRead = 224;
constexpr uint32_t kPe32PlusMinOptionalHeader = 136;
constexpr uint32_t kPe32PlusMaxOptionalRead = 240;
constexpr uint64_t kHeaderBlockOffset = 128;
constexpr uint32_t kHeaderBlockLength = 144;
constexpr int32_t kHeaderBlockMinLfanew = 272;

uint64_t AlignUp8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// Serves the many small header reads from one 16 KiB window of the file.
class HeaderReadAhead {
 public:
  HeaderReadAhead(PeImageParser& parser, VerifierPlatform& io, uint64_t fileSize)
      : parser_(parser), io_(io), fileSize_(fileSize) {}

  bool Ok() const { return window_ != nullptr; }

  bool Read(uint64_t offset, void* out, uint32_t len) {
    if (len == 0) return true;
    if (offset > fileSize_ || len > fileSize_ - offset) {
      io_.RecordLibraryError(VERIFY_ERR_FORMAT);
      return false;
    }
    if (offset >= windowOffset_ && offset + len <= windowOffset_ + windowLen_) {
      std::memcpy(out, window_.get() + (offset - windowOffset_), len);
      return true;
    }
    if (len >= PE_READ_AHEAD_SIZE) {
      if (!parser_.ReadFileAt(offset, out, len)) return false;
      windowOffset_ = offset + len - PE_READ_AHEAD_SIZE;
      windowLen_ = PE_READ_AHEAD_SIZE;
      std::memcpy(window_.get(), static_cast<uint8_t*>(out) + len - PE_READ_AHEAD_SIZE, PE_READ_AHEAD_SIZE);
      return true;
    }
    uint64_t fill = fileSize_ - offset;
    if (fill > PE_READ_AHEAD_SIZE) fill = PE_READ_AHEAD_SIZE;
    windowLen_ = 0;
    if (!parser_.ReadFileAt(offset, window_.get(), uint32_t(fill))) return false;
    windowOffset_ = offset;
    windowLen_ = uint32_t(fill);
    std::memcpy(out, window_.get(), len);
    return true;
  }

  void Allocate() { window_.reset(new (std::nothrow) uint8_t[PE_READ_AHEAD_SIZE]); }

 private:
  PeImageParser& parser_;
  VerifierPlatform& io_;
  uint64_t fileSize_;
  std::unique_ptr<uint8_t[]> window_;
  uint64_t windowOffset_ = 0;
  uint32_t windowLen_ = 0;
};

struct SectionEntry {
  uint32_t virtualSize;
  uint32_t virtualAddress;
  uint32_t sizeOfRawData;
  uint32_t pointerToRawData;
  uint8_t name[8];
};

bool RvaToFileOffset(const std::vector<SectionEntry>& sections, uint32_t rva, uint32_t len, uint64_t* out) {
  const SectionEntry* hit = nullptr;
  for (const SectionEntry& s : sections) {
    if (rva < s.virtualAddress) break;
    hit = &s;
  }
  if (hit == nullptr) return false;
  uint64_t d = uint64_t(rva) - hit->virtualAddress;
  if (d + len > hit->virtualSize || d + len > hit->sizeOfRawData) return false;
  *out = uint64_t(hit->pointerToRawData) + d;
  return true;
}

// First ID entry of the directory at dirOffset whose id matches (0 = any); false when none.
bool FindResourceEntry(HeaderReadAhead& reader, uint64_t dirOffset, uint16_t wanted, uint32_t* offsetToData) {
  uint8_t dir[pe::kResourceDirectorySize];
  if (!reader.Read(dirOffset, dir, sizeof(dir))) return false;
  const LeBytes directory(dir);
  uint32_t count =
      uint32_t(directory.U16At(pe::kResourceNamedEntries)) + directory.U16At(pe::kResourceIdEntries);
  if (count > PE_MAX_RESOURCE_ENTRIES) count = PE_MAX_RESOURCE_ENTRIES;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[pe::kResourceEntrySize];
    if (!reader.Read(dirOffset + pe::kResourceDirectorySize + uint64_t(i) * pe::kResourceEntrySize, raw,
                     sizeof(raw)))
      return false;
    const LeBytes entry(raw);
    const uint32_t name = entry.U32At(pe::kResourceEntryName);
    if (name & pe::kResourceHighBit) continue;
    if (wanted == 0 || (name & 0xFFFF) == wanted) {
      *offsetToData = entry.U32At(pe::kResourceEntryOffsetToData);
      return true;
    }
  }
  return false;
}

// The DOS header: "MZ" and e_lfanew of at least 1.
bool ReadDosHeader(HeaderReadAhead& reader, VerifierPlatform& io, int32_t* lfanew) {
  uint8_t raw[pe::kDosHeaderSize];
  if (!reader.Read(0, raw, sizeof(raw))) return false;
  const LeBytes dos(raw);
  *lfanew = int32_t(dos.U32At(pe::kDosLfanew));
  if (dos.U16At(pe::kDosMagic) != pe::kDosMagicValue || *lfanew < 1) {
    io.RecordLibraryError(VERIFY_ERR_FORMAT);
    return false;
  }
  return true;
}

// "PE\0\0" at e_lfanew.
bool ReadPeSignature(HeaderReadAhead& reader, VerifierPlatform& io, uint64_t at) {
  uint8_t raw[pe::kPeSignatureSize];
  if (!reader.Read(at, raw, sizeof(raw))) return false;
  if (LoadLe32(raw) != pe::kPeSignatureValue) {
    io.RecordLibraryError(VERIFY_ERR_FORMAT);
    return false;
  }
  return true;
}

// The maker's header block at 128, looked for only when e_lfanew leaves room for it.
bool ReadHeaderBlock(HeaderReadAhead& reader, int32_t lfanew, uint32_t* blockOffset) {
  *blockOffset = 0;
  if (lfanew < kHeaderBlockMinLfanew) return true;
  uint8_t block[kHeaderBlockLength];
  if (!reader.Read(kHeaderBlockOffset, block, sizeof(block))) return false;
  if (LoadLe32(block) == HEADER_BLOCK_MAGIC) *blockOffset = uint32_t(kHeaderBlockOffset);
  return true;
}

// What the file header and the optional header tell the parser.
struct OptionalHeaderFacts {
  uint16_t numberOfSections = 0;
  uint16_t sizeOfOptionalHeader = 0;
  bool pe32Plus = false;
  uint32_t bytesRead = 0;
  uint32_t checksum = 0;
  bool native = false;
  bool hasSecurityEntry = false;  // the part read holds the whole security entry
  uint32_t certTableOffset = 0;
  uint32_t certTableSize = 0;
  uint32_t resourceRva = 0;
  uint32_t resourceSize = 0;
};

// The file header and the optional header after e_lfanew's signature. The optional header's
// magic decides the form; a size below the form's smallest is refused, and at most the form's
// maximum is read (fields beyond what was read count as 0).
bool ReadOptionalHeader(HeaderReadAhead& reader, VerifierPlatform& io, uint64_t peOffset,
                        OptionalHeaderFacts* facts) {
  uint8_t fileHeader[pe::kFileHeaderSize];
  uint8_t magic[2];
  const uint64_t optionalAt = peOffset + pe::kOptionalHeaderOffset;
  if (!reader.Read(peOffset + pe::kPeSignatureSize, fileHeader, sizeof(fileHeader)) ||
      !reader.Read(optionalAt + pe::kOptMagic, magic, sizeof(magic)))
    return false;
  const LeBytes file(fileHeader);
  facts->numberOfSections = file.U16At(pe::kFileNumberOfSections);
  facts->sizeOfOptionalHeader = file.U16At(pe::kFileSizeOfOptionalHeader);
  uint32_t minSize, maxRead;
  switch (LoadLe16(magic)) {
    case pe::kPe32Magic:
      facts->pe32Plus = false;
      minSize = kPe32MinOptionalHeader;
      maxRead = kPe32MaxOptionalRead;
      break;
    case pe::kPe32PlusMagic:
      facts->pe32Plus = true;
      minSize = kPe32PlusMinOptionalHeader;
      maxRead = kPe32PlusMaxOptionalRead;
      break;
    default:
      io.RecordLibraryError(VERIFY_ERR_FORMAT);
      return false;
  }
  if (facts->sizeOfOptionalHeader < minSize) {
    io.RecordLibraryError(VERIFY_ERR_FORMAT);
    return false;
  }
  facts->bytesRead = facts->sizeOfOptionalHeader < maxRead ? facts->sizeOfOptionalHeader : maxRead;
  uint8_t raw[kPe32PlusMaxOptionalRead] = {};
  if (!reader.Read(optionalAt, raw, facts->bytesRead)) return false;
  const LeBytes optional(raw, facts->bytesRead);
  const size_t securityAt = pe::DataDirectoryOffset(facts->pe32Plus, pe::kDirectorySecurity);
  const size_t resourceAt = pe::DataDirectoryOffset(facts->pe32Plus, pe::kDirectoryResource);
  facts->checksum = optional.U32At(pe::kOptCheckSum);
  facts->native = optional.U16At(pe::kOptSubsystem) == pe::kSubsystemNative;
  // An optional header too short to hold the security entry cannot exclude it from a digest.
  facts->hasSecurityEntry = optional.Fits(securityAt, pe::kDataDirectoryEntrySize);
  facts->certTableOffset = optional.U32At(securityAt + pe::kDataDirectoryAddress);
  facts->certTableSize = optional.U32At(securityAt + pe::kDataDirectorySize);
  facts->resourceRva = optional.U32At(resourceAt + pe::kDataDirectoryAddress);
  facts->resourceSize = optional.U32At(resourceAt + pe::kDataDirectorySize);
  return true;
}

// The first count entries of the section table at the given offset.
bool ReadSectionTable(HeaderReadAhead& reader, VerifierPlatform& io, uint64_t at, uint32_t count,
                      std::vector<SectionEntry>* sections) {
  try {
    sections->resize(count);
  } catch (const std::bad_alloc&) {
    io.RecordOutOfMemory();
    return false;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t raw[pe::kSectionHeaderSize];
    if (!reader.Read(at + uint64_t(i) * pe::kSectionHeaderSize, raw, sizeof(raw))) return false;
    const LeBytes header(raw);
    SectionEntry& s = (*sections)[i];
    std::memcpy(s.name, raw + pe::kSectionName, 8);
    s.virtualSize = header.U32At(pe::kSectionVirtualSize);
    s.virtualAddress = header.U32At(pe::kSectionVirtualAddress);
    s.sizeOfRawData = header.U32At(pe::kSectionSizeOfRawData);
    s.pointerToRawData = header.U32At(pe::kSectionPointerToRawData);
  }
  return true;
}

// A section named "INIT" followed by a NUL.
bool AnySectionNamedInit(const std::vector<SectionEntry>& sections) {
  for (const SectionEntry& s : sections) {
    if (std::memcmp(s.name, "INIT", 4) == 0 && s.name[4] == 0) return true;
  }
  return false;
}

// The RT_RCDATA / 864 / first-language data entry under the resource directory, when it is 128
// bytes: *found with the directory's offset, the bytes in signature. A missing level, a wrong
// entry kind or another size is no signature (true, not found); a failed read of the data entry or
// of the bytes fails. An unmappable data RVA still counts as found, with the signature left as it
// was (zero bytes, which never verify).
bool FindResourceSignature(HeaderReadAhead& reader, const std::vector<SectionEntry>& sections,
                           uint32_t resourceRva, uint32_t resourceSize, uint8_t signature[128], bool* found,
                           uint64_t* dirOffset) {
  *found = false;
  if (resourceRva == 0 || !RvaToFileOffset(sections, resourceRva, resourceSize, dirOffset)) return true;
  uint32_t e;
  if (!FindResourceEntry(reader, *dirOffset, pe::kRtRcdata, &e) || !(e & pe::kResourceHighBit)) return true;
  if (!FindResourceEntry(reader, *dirOffset + (e & ~pe::kResourceHighBit), uint16_t(RESOURCE_SIGNATURE_ID),
                         &e) ||
      !(e & pe::kResourceHighBit))
    return true;
  if (!FindResourceEntry(reader, *dirOffset + (e & ~pe::kResourceHighBit), 0, &e) ||
      (e & pe::kResourceHighBit))
    return true;
  uint8_t raw[pe::kResourceDataEntrySize];
  if (!reader.Read(*dirOffset + e, raw, sizeof(raw))) return false;
  const LeBytes dataEntry(raw);
  if (dataEntry.U32At(pe::kResourceDataSize) != 128) return true;
  uint64_t dataOffset;
  if (RvaToFileOffset(sections, dataEntry.U32At(pe::kResourceDataRva), 128, &dataOffset) &&
      !reader.Read(dataOffset, signature, 128))
    return false;
  *found = true;
  return true;
}

}  // namespace

void PeChecksum::Reset() {
  sum_ = 0;
  pendingByte_ = -1;
}

void PeChecksum::Update(const uint8_t* data, uint32_t len) {
  uint32_t i = 0;
  if (pendingByte_ >= 0 && len > 0) {
    sum_ += uint32_t(pendingByte_) | (uint32_t(data[0]) << 8);
    pendingByte_ = -1;
    i = 1;
  }
  for (; i + 1 < len; i += 2) sum_ += LoadLe16(data + i);
  if (i < len) pendingByte_ = data[i];
}

uint32_t PeChecksum::Final(uint64_t fileSize) const {
  uint64_t sum = sum_;
  if (pendingByte_ >= 0) sum += uint32_t(pendingByte_);
  while (sum > 0xFFFF) sum = (sum & 0xFFFF) + ((sum >> 16) & 0xFFFF) + ((sum >> 32) & 0xFFFF) + (sum >> 48);
  return uint32_t(sum & 0xFFFF) + uint32_t(fileSize);
}

bool PeChecksum::Callback(void* state, const uint8_t* data, uint32_t len) {
  static_cast<PeChecksum*>(state)->Update(data, len);
  return true;
}

std::unique_ptr<PeImageParser> PeImageParser::Create(VerifierPlatform& io, bool wantResources) {
  std::unique_ptr<PeImageParser> parser(new (std::nothrow) PeImageParser(io));
  if (!parser) {
    io.RecordOutOfMemory();
    return nullptr;
  }
  if (!parser->ParsePeHeaders(wantResources) || !parser->WalkCertificateTable()) return nullptr;
  return parser;
}

bool PeImageParser::ReadFileAt(uint64_t offset, void* buffer, uint32_t len) {
  uint8_t* out = static_cast<uint8_t*>(buffer);
  while (len > 0) {
    uint32_t got = 0;
    if (!io_.ReadAt(offset, out, len, &got)) return false;
    if (got == 0) {
      io_.RecordLibraryError(VERIFY_ERR_FORMAT);
      return false;
    }
    offset += got;
    out += got;
    len -= got;
  }
  return true;
}

bool PeImageParser::ParsePeHeaders(bool wantResources) {
  if (!io_.QuerySize(&fileSize_)) return false;
  HeaderReadAhead reader(*this, io_, fileSize_);
  reader.Allocate();
  if (!reader.Ok()) {
    io_.RecordOutOfMemory();
    return false;
  }

  int32_t lfanew = 0;
  if (!ReadDosHeader(reader, io_, &lfanew)) return false;
  const uint64_t peOffset = uint64_t(lfanew);
  if (!ReadPeSignature(reader, io_, peOffset) || !ReadHeaderBlock(reader, lfanew, &headerBlockOffset_))
    return false;

  OptionalHeaderFacts facts;
  const bool formKnown = ReadOptionalHeader(reader, io_, peOffset, &facts);
  isPe32Plus_ = facts.pe32Plus;
  if (!formKnown) return false;
  const uint64_t optionalAt = peOffset + pe::kOptionalHeaderOffset;
  checksumFieldOffset_ = optionalAt + pe::kOptCheckSum;
  securityEntryOffset_ = optionalAt + pe::DataDirectoryOffset(isPe32Plus_, pe::kDirectorySecurity);
  checksumValue_ = facts.checksum;
  isNative_ = facts.native;
  hasSecurityEntry_ = facts.hasSecurityEntry;
  if (hasSecurityEntry_) {
    certTableOffset_ = facts.certTableOffset;
    certTableSize_ = facts.certTableSize;
  }
  resourceDirOffset_ = 0;
  hasInitSection_ = false;

  // The section table follows the whole optional header, however much of it was read.
  const uint64_t sectionTable = optionalAt + facts.sizeOfOptionalHeader;
  headersEnd_ = sectionTable;
  if (!((wantResources && facts.resourceRva != 0) || HeaderBlockRule())) return true;

  const uint32_t n =
      facts.numberOfSections < PE_MAX_SECTIONS_READ ? facts.numberOfSections : PE_MAX_SECTIONS_READ;
  std::vector<SectionEntry> sections;
  if (!ReadSectionTable(reader, io_, sectionTable, n, &sections)) return false;
  sectionsRead_ = n;
  headersEnd_ = sectionTable + uint64_t(n) * pe::kSectionHeaderSize;
  if (HeaderBlockRule()) hasInitSection_ = AnySectionNamedInit(sections);

  uint64_t dirOffset = 0;
  if (!FindResourceSignature(reader, sections, facts.resourceRva, facts.resourceSize, resourceSignature_,
                             &hasResourceSignature_, &dirOffset))
    return false;
  if (hasResourceSignature_) resourceDirOffset_ = dirOffset;
  return true;
}

bool PeImageParser::WalkCertificateTable() {
  if (certTableOffset_ == 0 || certTableSize_ == 0) {
    certTableOffset_ = 0;
    certTableSize_ = 0;
    return true;
  }
  // The table must be aligned, lie after the headers and close the file.
  if ((certTableOffset_ & 7) != 0 || certTableOffset_ < headersEnd_ ||
      certTableOffset_ + certTableSize_ != fileSize_) {
    io_.RecordLibraryError(VERIFY_ERR_FORMAT);
    return false;
  }
  uint64_t s = 0;
  while (certCount_ < PE_MAX_CERTIFICATES) {
    uint8_t header[8];
    if (!ReadFileAt(certTableOffset_ + s, header, sizeof(header))) return false;
    CertificateEntry& entry = certs_[certCount_];
    entry.offset = uint32_t(s);
    entry.length = LoadLe32(header);
    entry.type = LoadLe16(header + 6);
    entry.index = uint16_t(nextCertIndex_);
    ++nextCertIndex_;
    ++certCount_;
    s += AlignUp8(entry.length);
    if (s == certTableSize_) return true;
    if (s > certTableSize_) {
      io_.RecordLibraryError(VERIFY_ERR_FORMAT);
      return false;
    }
  }
  io_.RecordLibraryError(VERIFY_ERR_CERT_TABLE);
  return false;
}

bool PeImageParser::ListCertificates(uint16_t type, uint16_t* indices, uint32_t capacity,
                                     uint32_t* count) const {
  uint32_t n = 0;
  for (uint32_t i = 0; i < certCount_; ++i) {
    if (type != CERT_TYPE_ANY && certs_[i].type != type) continue;
    if (n >= capacity) {
      io_.RecordLibraryError(VERIFY_ERR_CERT_LIST_FULL);
      return false;
    }
    indices[n++] = certs_[i].index;
  }
  *count = n;
  return true;
}

const CertificateEntry* PeImageParser::FindCertificateEntry(uint16_t index) const {
  for (uint32_t i = 0; i < certCount_; ++i)
    if (certs_[i].index == index) return &certs_[i];
  io_.RecordLibraryError(VERIFY_ERR_NO_CERTIFICATE);
  return nullptr;
}

bool PeImageParser::GetCertificateHeader(uint16_t index, uint8_t header[8]) {
  const CertificateEntry* entry = FindCertificateEntry(index);
  return entry != nullptr && ReadFileAt(certTableOffset_ + entry->offset, header, 8);
}

bool PeImageParser::ReadCertificateByIndex(uint16_t index, uint8_t* buffer, uint32_t* size) {
  const CertificateEntry* entry = FindCertificateEntry(index);
  if (entry == nullptr) return false;
  const uint64_t at = certTableOffset_ + entry->offset;
  uint8_t header[8];
  if (!ReadFileAt(at, header, sizeof(header))) return false;
  const uint32_t length = LoadLe32(header);
  if (length > *size) {
    io_.RecordLibraryError(VERIFY_ERR_BUFFER_TOO_SMALL);
    return false;
  }
  if (!ReadFileAt(at, buffer, length)) return false;
  const uint64_t end = at + length;
  certPaddingCount_ = uint32_t(AlignUp8(end) - end);
  if (!ReadFileAt(end, certPadding_, certPaddingCount_)) return false;
  *size = length + certPaddingCount_;
  return true;
}

bool PeImageParser::IsCertificatePaddingZero() const {
  for (uint32_t i = 0; i < certPaddingCount_; ++i)
    if (certPadding_[i] != 0) return false;
  return true;
}

const uint8_t* PeImageParser::GetResourceSignature() const {
  return hasResourceSignature_ ? resourceSignature_ : nullptr;
}

bool PeImageParser::ReadTrailerSlot(uint8_t record[664], uint64_t* slotOffset, bool* found) {
  *found = false;
  const uint64_t reserved = uint64_t(certTableSize_) + TRAILER_SIZE;
  if (fileSize_ < reserved || fileSize_ - reserved < headersEnd_) return true;
  *slotOffset = fileSize_ - reserved;
  if (!ReadFileAt(*slotOffset, record, TRAILER_SIZE)) return false;
  *found = true;
  return true;
}

bool PeImageParser::FeedGap(uint64_t from, uint64_t to, DigestCallback digest, void* digestState,
                            DigestCallback checksum, void* checksumState) {
  uint64_t gap = to - from;
  uint32_t chunk = uint32_t(gap % PE_CHUNK_SIZE);
  if (chunk == 0) chunk = PE_CHUNK_SIZE;
  while (gap > 0) {
    if (!ReadFileAt(from, work_, chunk)) return false;
    if ((digest && !digest(digestState, work_, chunk)) ||
        (checksum && !checksum(checksumState, work_, chunk))) {
      io_.RecordLibraryError(VERIFY_ERR_HASH_CALLBACK);
      return false;
    }
    from += chunk;
    gap -= chunk;
    chunk = PE_CHUNK_SIZE;
  }
  return true;
}

bool PeImageParser::WalkRanges(const HashRange* ranges, uint32_t count, DigestCallback digest,
                               void* digestState, DigestCallback checksum, void* checksumState) {
  uint64_t p = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const HashRange& r = ranges[i];
    // Ranges are sorted and disjoint, and lie inside the file.
    if (r.offset < p || r.offset > fileSize_ || r.length > fileSize_ - r.offset) {
      io_.RecordLibraryError(VERIFY_ERR_FORMAT);
      return false;
    }
    if (!FeedGap(p, r.offset, digest, digestState, checksum, checksumState)) return false;
    if (r.length == 0) return true;
    const bool readForChecksum = !r.excludeFromChecksum && checksum;
    const bool zeroForDigest = r.zeroFill && digest;
    if ((readForChecksum || zeroForDigest) && r.length > PE_CHUNK_SIZE) {
      io_.RecordLibraryError(VERIFY_ERR_RANGE_TOO_LARGE);
      return false;
    }
    if (readForChecksum) {
      if (!ReadFileAt(r.offset, work_, r.length)) return false;
      if (!checksum(checksumState, work_, r.length)) {
        io_.RecordLibraryError(VERIFY_ERR_HASH_CALLBACK);
        return false;
      }
    }
    if (zeroForDigest) {
      std::memset(work_, 0, r.length);
      if (!digest(digestState, work_, r.length)) {
        io_.RecordLibraryError(VERIFY_ERR_HASH_CALLBACK);
        return false;
      }
    }
    p = r.offset + r.length;
  }
  return FeedGap(p, fileSize_, digest, digestState, checksum, checksumState);
}

bool PeImageParser::HashFileRanges(const HashRange* ranges, uint32_t count, DigestCallback digest,
                                   void* digestState, DigestCallback checksum, void* checksumState,
                                   uint64_t* fileSize) {
  if (!io_.QuerySize(&fileSize_)) return false;
  if (fileSize) *fileSize = fileSize_;
  return WalkRanges(ranges, count, digest, digestState, checksum, checksumState);
}

bool PeImageParser::GetTrailerDigestStream(DigestCallback digest, void* state) {
  HashRange ranges[5] = {};
  uint32_t n = 0;
  if (HeaderBlockRule() && hasInitSection_) ranges[n++] = {128, 144, 1, 1, 0};
  ranges[n++] = {checksumFieldOffset_, 4, 1, 1, 0};
  ranges[n++] = {securityEntryOffset_, 8, 1, 1, 0};
  ranges[n++] = {trailerSignatureOffset_, trailerSignatureLength_, 1, 1, 0};
  ranges[n++] = {trailerEnd_, 0, 0, 1, 0};
  return HashFileRanges(ranges, n, digest, state, nullptr, nullptr, nullptr);
}

bool PeImageParser::GetCertificateDigestStream(DigestCallback digest, void* state, uint32_t* storedChecksum,
                                               uint32_t* computedChecksum) {
  if (storedChecksum) *storedChecksum = checksumValue_;
  std::vector<HashRange> ranges;
  try {
    ranges.reserve(2 + certCount_);
    ranges.push_back({checksumFieldOffset_, 4, 0, 1, 0});
    ranges.push_back({securityEntryOffset_, 8, 0, 0, 0});
    for (uint32_t i = 0; i < certCount_; ++i)
      if (certs_[i].type == CUSTOM_CERT_TYPE)
        ranges.push_back(
            {certTableOffset_ + certs_[i].offset, uint32_t(AlignUp8(certs_[i].length)), 0, 0, 0});
  } catch (const std::bad_alloc&) {
    io_.RecordOutOfMemory();
    return false;
  }
  PeChecksum sum;
  uint64_t size = 0;
  if (!HashFileRanges(ranges.data(), uint32_t(ranges.size()), digest, state,
                      computedChecksum ? &PeChecksum::Callback : nullptr, &sum, &size))
    return false;
  if (certCount_ == 0 && digest) {
    uint32_t pad = uint32_t(AlignUp8(size) - size);
    std::memset(work_, 0, 8);
    if (pad != 0 && !digest(state, work_, pad)) {
      io_.RecordLibraryError(VERIFY_ERR_HASH_CALLBACK);
      return false;
    }
  }
  if (computedChecksum) *computedChecksum = sum.Final(size);
  return true;
}

bool PeImageParser::GetResourceDigestStream(DigestCallback digest, void* state) {
  const HashRange ranges[3] = {
      {checksumFieldOffset_, 4, 1, 1, 0},
      {securityEntryOffset_, 8, 1, 1, 0},
      {resourceDirOffset_, 0, 0, 1, 0},
  };
  return HashFileRanges(ranges, 3, digest, state, nullptr, nullptr, nullptr);
}
