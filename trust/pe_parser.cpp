#include "trust/pe_parser.h"

#include <cstring>
#include <new>
#include <vector>

#include "trust/verify_types.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t AlignUp8(uint64_t v) { return (v + 7) & ~uint64_t(7); }

// Serves the many small header reads from one 16 KiB window of the file.
class HeaderReadAhead {
public:
    HeaderReadAhead(PeImageParser& parser, VerifierPlatform& io, uint64_t fileSize)
        : parser_(parser), io_(io), fileSize_(fileSize) {}

    bool Ok() const { return window_ != nullptr; }

    bool Read(uint64_t offset, void* out, uint32_t len)
    {
        if (len == 0)
            return true;
        if (offset > fileSize_ || len > fileSize_ - offset) {
            io_.RecordLibraryError(VERIFY_ERR_FORMAT);
            return false;
        }
        if (offset >= windowOffset_ && offset + len <= windowOffset_ + windowLen_) {
            std::memcpy(out, window_.get() + (offset - windowOffset_), len);
            return true;
        }
        if (len >= PE_READ_AHEAD_SIZE) {
            if (!parser_.ReadFileAt(offset, out, len))
                return false;
            windowOffset_ = offset + len - PE_READ_AHEAD_SIZE;
            windowLen_ = PE_READ_AHEAD_SIZE;
            std::memcpy(window_.get(), static_cast<uint8_t*>(out) + len - PE_READ_AHEAD_SIZE, PE_READ_AHEAD_SIZE);
            return true;
        }
        uint64_t fill = fileSize_ - offset;
        if (fill > PE_READ_AHEAD_SIZE)
            fill = PE_READ_AHEAD_SIZE;
        windowLen_ = 0;
        if (!parser_.ReadFileAt(offset, window_.get(), uint32_t(fill)))
            return false;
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

bool RvaToFileOffset(const std::vector<SectionEntry>& sections, uint32_t rva, uint32_t len, uint64_t* out)
{
    const SectionEntry* hit = nullptr;
    for (const SectionEntry& s : sections) {
        if (rva < s.virtualAddress)
            break;
        hit = &s;
    }
    if (hit == nullptr)
        return false;
    uint64_t d = uint64_t(rva) - hit->virtualAddress;
    if (d + len > hit->virtualSize || d + len > hit->sizeOfRawData)
        return false;
    *out = uint64_t(hit->pointerToRawData) + d;
    return true;
}

// First ID entry of the directory at dirOffset whose id matches (0 = any); false when none.
bool FindResourceEntry(HeaderReadAhead& reader, uint64_t dirOffset, uint16_t wanted, uint32_t* offsetToData)
{
    uint8_t dir[16];
    if (!reader.Read(dirOffset, dir, sizeof(dir)))
        return false;
    uint32_t count = uint32_t(Le16(dir + 12)) + Le16(dir + 14);
    if (count > PE_MAX_RESOURCE_ENTRIES)
        count = PE_MAX_RESOURCE_ENTRIES;
    for (uint32_t i = 0; i < count; ++i) {
        uint8_t entry[8];
        if (!reader.Read(dirOffset + 16 + uint64_t(i) * 8, entry, sizeof(entry)))
            return false;
        uint32_t name = Le32(entry);
        if (name & 0x80000000u)
            continue;
        if (wanted == 0 || (name & 0xFFFF) == wanted) {
            *offsetToData = Le32(entry + 4);
            return true;
        }
    }
    return false;
}

}  // namespace

void PeChecksum::Reset()
{
    sum_ = 0;
    pendingByte_ = -1;
}

void PeChecksum::Update(const uint8_t* data, uint32_t len)
{
    uint32_t i = 0;
    if (pendingByte_ >= 0 && len > 0) {
        sum_ += uint32_t(pendingByte_) | (uint32_t(data[0]) << 8);
        pendingByte_ = -1;
        i = 1;
    }
    for (; i + 1 < len; i += 2)
        sum_ += Le16(data + i);
    if (i < len)
        pendingByte_ = data[i];
}

uint32_t PeChecksum::Final(uint64_t fileSize) const
{
    uint64_t sum = sum_;
    if (pendingByte_ >= 0)
        sum += uint32_t(pendingByte_);
    while (sum > 0xFFFF)
        sum = (sum & 0xFFFF) + ((sum >> 16) & 0xFFFF) + ((sum >> 32) & 0xFFFF) + (sum >> 48);
    return uint32_t(sum & 0xFFFF) + uint32_t(fileSize);
}

bool PeChecksum::Callback(void* state, const uint8_t* data, uint32_t len)
{
    static_cast<PeChecksum*>(state)->Update(data, len);
    return true;
}

std::unique_ptr<PeImageParser> PeImageParser::Create(VerifierPlatform& io, bool wantResources)
{
    std::unique_ptr<PeImageParser> parser(new (std::nothrow) PeImageParser(io));
    if (!parser) {
        io.RecordOutOfMemory();
        return nullptr;
    }
    if (!parser->ParsePeHeaders(wantResources) || !parser->WalkCertificateTable())
        return nullptr;
    return parser;
}

bool PeImageParser::ReadFileAt(uint64_t offset, void* buffer, uint32_t len)
{
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (len > 0) {
        uint32_t got = 0;
        if (!io_.ReadAt(offset, out, len, &got))
            return false;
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

bool PeImageParser::ParsePeHeaders(bool wantResources)
{
    if (!io_.QuerySize(&fileSize_))
        return false;
    HeaderReadAhead reader(*this, io_, fileSize_);
    reader.Allocate();
    if (!reader.Ok()) {
        io_.RecordOutOfMemory();
        return false;
    }

    uint8_t dos[64];
    if (!reader.Read(0, dos, sizeof(dos)))
        return false;
    const int32_t lfanew = int32_t(Le32(dos + 0x3C));
    if (Le16(dos) != 0x5A4D || lfanew < 1) {
        io_.RecordLibraryError(VERIFY_ERR_FORMAT);
        return false;
    }
    const uint64_t pe = uint64_t(lfanew);
    uint8_t sig[4];
    if (!reader.Read(pe, sig, 4))
        return false;
    if (Le32(sig) != 0x00004550) {
        io_.RecordLibraryError(VERIFY_ERR_FORMAT);
        return false;
    }

    headerBlockOffset_ = 0;
    if (lfanew >= 272) {
        uint8_t block[144];
        if (!reader.Read(128, block, sizeof(block)))
            return false;
        if (Le32(block) == HEADER_BLOCK_MAGIC)
            headerBlockOffset_ = 128;
    }

    uint8_t fileHeader[20];
    uint8_t magic[2];
    if (!reader.Read(pe + 4, fileHeader, sizeof(fileHeader)) || !reader.Read(pe + 24, magic, sizeof(magic)))
        return false;
    const uint16_t numberOfSections = Le16(fileHeader + 2);
    const uint16_t sizeOfOptionalHeader = Le16(fileHeader + 16);
    uint32_t minSize, maxRead, securityAt, resourceAt;
    switch (Le16(magic)) {
    case 0x10B:
        isPe32Plus_ = false;
        minSize = 120;
        maxRead = 224;
        securityAt = 128;
        resourceAt = 112;
        break;
    case 0x20B:
        isPe32Plus_ = true;
        minSize = 136;
        maxRead = 240;
        securityAt = 144;
        resourceAt = 128;
        break;
    default:
        io_.RecordLibraryError(VERIFY_ERR_FORMAT);
        return false;
    }
    if (sizeOfOptionalHeader < minSize) {
        io_.RecordLibraryError(VERIFY_ERR_FORMAT);
        return false;
    }
    const uint32_t optRead = sizeOfOptionalHeader < maxRead ? sizeOfOptionalHeader : maxRead;
    uint8_t opt[240] = {};
    if (!reader.Read(pe + 24, opt, optRead))
        return false;

    checksumFieldOffset_ = pe + 88;
    securityEntryOffset_ = pe + 24 + securityAt;
    checksumValue_ = Le32(opt + 64);
    isNative_ = Le16(opt + 68) == 1;
    // An optional header too short to hold the security entry cannot exclude it from a digest.
    hasSecurityEntry_ = optRead >= securityAt + 8;
    if (hasSecurityEntry_) {
        certTableOffset_ = Le32(opt + securityAt);
        certTableSize_ = Le32(opt + securityAt + 4);
    }
    const uint32_t resourceRva = Le32(opt + resourceAt);
    const uint32_t resourceSize = Le32(opt + resourceAt + 4);
    resourceDirOffset_ = 0;
    hasInitSection_ = false;

    // The section table follows the whole optional header, however much of it was read.
    const uint64_t sectionTable = pe + 24 + sizeOfOptionalHeader;
    headersEnd_ = sectionTable;

    if (!((wantResources && resourceRva != 0) || HeaderBlockRule()))
        return true;

    const uint32_t n = numberOfSections < PE_MAX_SECTIONS_READ ? numberOfSections : PE_MAX_SECTIONS_READ;
    std::vector<SectionEntry> sections;
    try {
        sections.resize(n);
    } catch (const std::bad_alloc&) {
        io_.RecordOutOfMemory();
        return false;
    }
    for (uint32_t i = 0; i < n; ++i) {
        uint8_t raw[40];
        if (!reader.Read(sectionTable + uint64_t(i) * 40, raw, sizeof(raw)))
            return false;
        SectionEntry& s = sections[i];
        std::memcpy(s.name, raw, 8);
        s.virtualSize = Le32(raw + 8);
        s.virtualAddress = Le32(raw + 12);
        s.sizeOfRawData = Le32(raw + 16);
        s.pointerToRawData = Le32(raw + 20);
    }
    sectionsRead_ = n;
    headersEnd_ = sectionTable + uint64_t(n) * 40;

    if (HeaderBlockRule()) {
        for (const SectionEntry& s : sections) {
            if (std::memcmp(s.name, "INIT", 4) == 0 && s.name[4] == 0) {
                hasInitSection_ = true;
                break;
            }
        }
    }

    uint64_t dirOffset;
    if (resourceRva == 0 || !RvaToFileOffset(sections, resourceRva, resourceSize, &dirOffset))
        return true;
    uint32_t e;
    if (!FindResourceEntry(reader, dirOffset, 10, &e) || !(e & 0x80000000u))
        return true;
    if (!FindResourceEntry(reader, dirOffset + (e & 0x7FFFFFFF), uint16_t(RESOURCE_SIGNATURE_ID), &e) ||
        !(e & 0x80000000u))
        return true;
    if (!FindResourceEntry(reader, dirOffset + (e & 0x7FFFFFFF), 0, &e) || (e & 0x80000000u))
        return true;
    uint8_t dataEntry[16];
    if (!reader.Read(dirOffset + e, dataEntry, sizeof(dataEntry)))
        return false;
    if (Le32(dataEntry + 4) != 128)
        return true;
    uint64_t dataOffset;
    if (RvaToFileOffset(sections, Le32(dataEntry), 128, &dataOffset)) {
        if (!reader.Read(dataOffset, resourceSignature_, 128))
            return false;
    }
    // An unmappable signature still counts as present; its zero bytes never verify.
    hasResourceSignature_ = true;
    resourceDirOffset_ = dirOffset;
    return true;
}

bool PeImageParser::WalkCertificateTable()
{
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
        if (!ReadFileAt(certTableOffset_ + s, header, sizeof(header)))
            return false;
        CertificateEntry& entry = certs_[certCount_];
        entry.offset = uint32_t(s);
        entry.length = Le32(header);
        entry.type = Le16(header + 6);
        entry.index = uint16_t(nextCertIndex_);
        ++nextCertIndex_;
        ++certCount_;
        s += AlignUp8(entry.length);
        if (s == certTableSize_)
            return true;
        if (s > certTableSize_) {
            io_.RecordLibraryError(VERIFY_ERR_FORMAT);
            return false;
        }
    }
    io_.RecordLibraryError(VERIFY_ERR_CERT_TABLE);
    return false;
}

bool PeImageParser::ListCertificates(uint16_t type, uint16_t* indices, uint32_t capacity, uint32_t* count) const
{
    uint32_t n = 0;
    for (uint32_t i = 0; i < certCount_; ++i) {
        if (type != CERT_TYPE_ANY && certs_[i].type != type)
            continue;
        if (n >= capacity) {
            io_.RecordLibraryError(VERIFY_ERR_CERT_LIST_FULL);
            return false;
        }
        indices[n++] = certs_[i].index;
    }
    *count = n;
    return true;
}

const CertificateEntry* PeImageParser::FindCertificateEntry(uint16_t index) const
{
    for (uint32_t i = 0; i < certCount_; ++i)
        if (certs_[i].index == index)
            return &certs_[i];
    io_.RecordLibraryError(VERIFY_ERR_NO_CERTIFICATE);
    return nullptr;
}

bool PeImageParser::GetCertificateHeader(uint16_t index, uint8_t header[8])
{
    const CertificateEntry* entry = FindCertificateEntry(index);
    return entry != nullptr && ReadFileAt(certTableOffset_ + entry->offset, header, 8);
}

bool PeImageParser::ReadCertificateByIndex(uint16_t index, uint8_t* buffer, uint32_t* size)
{
    const CertificateEntry* entry = FindCertificateEntry(index);
    if (entry == nullptr)
        return false;
    const uint64_t at = certTableOffset_ + entry->offset;
    uint8_t header[8];
    if (!ReadFileAt(at, header, sizeof(header)))
        return false;
    const uint32_t length = Le32(header);
    if (length > *size) {
        io_.RecordLibraryError(VERIFY_ERR_BUFFER_TOO_SMALL);
        return false;
    }
    if (!ReadFileAt(at, buffer, length))
        return false;
    const uint64_t end = at + length;
    certPaddingCount_ = uint32_t(AlignUp8(end) - end);
    if (!ReadFileAt(end, certPadding_, certPaddingCount_))
        return false;
    *size = length + certPaddingCount_;
    return true;
}

bool PeImageParser::IsCertificatePaddingZero() const
{
    for (uint32_t i = 0; i < certPaddingCount_; ++i)
        if (certPadding_[i] != 0)
            return false;
    return true;
}

const uint8_t* PeImageParser::GetResourceSignature() const
{
    return hasResourceSignature_ ? resourceSignature_ : nullptr;
}

bool PeImageParser::ReadTrailerSlot(uint8_t record[664], uint64_t* slotOffset, bool* found)
{
    *found = false;
    const uint64_t reserved = uint64_t(certTableSize_) + TRAILER_SIZE;
    if (fileSize_ < reserved || fileSize_ - reserved < headersEnd_)
        return true;
    *slotOffset = fileSize_ - reserved;
    if (!ReadFileAt(*slotOffset, record, TRAILER_SIZE))
        return false;
    *found = true;
    return true;
}

bool PeImageParser::FeedGap(uint64_t from, uint64_t to, DigestCallback digest, void* digestState,
                            DigestCallback checksum, void* checksumState)
{
    uint64_t gap = to - from;
    uint32_t chunk = uint32_t(gap % PE_CHUNK_SIZE);
    if (chunk == 0)
        chunk = PE_CHUNK_SIZE;
    while (gap > 0) {
        if (!ReadFileAt(from, work_, chunk))
            return false;
        if ((digest && !digest(digestState, work_, chunk)) || (checksum && !checksum(checksumState, work_, chunk))) {
            io_.RecordLibraryError(VERIFY_ERR_HASH_CALLBACK);
            return false;
        }
        from += chunk;
        gap -= chunk;
        chunk = PE_CHUNK_SIZE;
    }
    return true;
}

bool PeImageParser::WalkRanges(const HashRange* ranges, uint32_t count, DigestCallback digest, void* digestState,
                               DigestCallback checksum, void* checksumState)
{
    uint64_t p = 0;
    for (uint32_t i = 0; i < count; ++i) {
        const HashRange& r = ranges[i];
        // Ranges are sorted and disjoint, and lie inside the file.
        if (r.offset < p || r.offset > fileSize_ || r.length > fileSize_ - r.offset) {
            io_.RecordLibraryError(VERIFY_ERR_FORMAT);
            return false;
        }
        if (!FeedGap(p, r.offset, digest, digestState, checksum, checksumState))
            return false;
        if (r.length == 0)
            return true;
        const bool readForChecksum = !r.excludeFromChecksum && checksum;
        const bool zeroForDigest = r.zeroFill && digest;
        if ((readForChecksum || zeroForDigest) && r.length > PE_CHUNK_SIZE) {
            io_.RecordLibraryError(VERIFY_ERR_RANGE_TOO_LARGE);
            return false;
        }
        if (readForChecksum) {
            if (!ReadFileAt(r.offset, work_, r.length))
                return false;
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

bool PeImageParser::HashFileRanges(const HashRange* ranges, uint32_t count, DigestCallback digest, void* digestState,
                                   DigestCallback checksum, void* checksumState, uint64_t* fileSize)
{
    if (!io_.QuerySize(&fileSize_))
        return false;
    if (fileSize)
        *fileSize = fileSize_;
    return WalkRanges(ranges, count, digest, digestState, checksum, checksumState);
}

bool PeImageParser::GetTrailerDigestStream(DigestCallback digest, void* state)
{
    HashRange ranges[5] = {};
    uint32_t n = 0;
    if (HeaderBlockRule() && hasInitSection_)
        ranges[n++] = {128, 144, 1, 1, 0};
    ranges[n++] = {checksumFieldOffset_, 4, 1, 1, 0};
    ranges[n++] = {securityEntryOffset_, 8, 1, 1, 0};
    ranges[n++] = {trailerSignatureOffset_, trailerSignatureLength_, 1, 1, 0};
    ranges[n++] = {trailerEnd_, 0, 0, 1, 0};
    return HashFileRanges(ranges, n, digest, state, nullptr, nullptr, nullptr);
}

bool PeImageParser::GetCertificateDigestStream(DigestCallback digest, void* state, uint32_t* storedChecksum,
                                               uint32_t* computedChecksum)
{
    if (storedChecksum)
        *storedChecksum = checksumValue_;
    std::vector<HashRange> ranges;
    try {
        ranges.reserve(2 + certCount_);
        ranges.push_back({checksumFieldOffset_, 4, 0, 1, 0});
        ranges.push_back({securityEntryOffset_, 8, 0, 0, 0});
        for (uint32_t i = 0; i < certCount_; ++i)
            if (certs_[i].type == CUSTOM_CERT_TYPE)
                ranges.push_back({certTableOffset_ + certs_[i].offset, uint32_t(AlignUp8(certs_[i].length)), 0, 0, 0});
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
    if (computedChecksum)
        *computedChecksum = sum.Final(size);
    return true;
}

bool PeImageParser::GetResourceDigestStream(DigestCallback digest, void* state)
{
    const HashRange ranges[3] = {
        {checksumFieldOffset_, 4, 1, 1, 0},
        {securityEntryOffset_, 8, 1, 1, 0},
        {resourceDirOffset_, 0, 0, 1, 0},
    };
    return HashFileRanges(ranges, 3, digest, state, nullptr, nullptr, nullptr);
}
