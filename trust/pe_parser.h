// PE image parser over positioned reads: headers, certificate table, the RCDATA 864 resource
// signature, the trailer slot, and the signed-range digest streams with the PE checksum.
//
// Every offset taken from the file is carried in 64 bits and checked against the file size before
// it is used. Failures are recorded through the platform's error record; the operation then
// returns false or null.
#pragma once

#include <cstdint>
#include <memory>

#include "trust/verifier_platform.h"

struct CertificateEntry {
  uint32_t offset;  // relative to the start of the certificate table
  uint32_t length;  // dwLength
  uint16_t type;    // wCertificateType
  uint16_t index;   // running number in table order
};

struct HashRange {
  uint64_t offset;
  uint32_t length;               // 0: stop here
  uint32_t zeroFill;             // 1: feed as many zeros as length; 0: leave the range out
  uint32_t excludeFromChecksum;  // 1: not fed to the checksum; 0: its real bytes are
  uint32_t reserved;
};

// Digest and checksum callbacks: (state, bytes, length) -> success.
using DigestCallback = bool (*)(void* state, const uint8_t* data, uint32_t len);

// The standard PE image checksum, fed in arbitrary pieces (an odd byte waits for the next piece).
class PeChecksum {
 public:
  void Reset();
  void Update(const uint8_t* data, uint32_t len);
  uint32_t Final(uint64_t fileSize) const;
  static bool Callback(void* state, const uint8_t* data, uint32_t len);

 private:
  uint64_t sum_ = 0;
  int pendingByte_ = -1;
};

constexpr uint32_t HEADER_BLOCK_MAGIC = 0x82C8851F;
constexpr uint32_t PE_MAX_SECTIONS_READ = 819;
constexpr uint32_t PE_MAX_RESOURCE_ENTRIES = 4096;
constexpr uint32_t PE_MAX_CERTIFICATES = 256;
constexpr uint32_t PE_CHUNK_SIZE = 0x8000;
constexpr uint32_t PE_READ_AHEAD_SIZE = 0x4000;
constexpr uint16_t CERT_TYPE_ANY = 0xFF;

class PeImageParser {
 public:
  // Parses the headers and walks the certificate table; null on failure (recorded).
  static std::unique_ptr<PeImageParser> Create(VerifierPlatform& io, bool wantResources);

  // Exact positioned read; a short read records VERIFY_ERR_FORMAT.
  bool ReadFileAt(uint64_t offset, void* buffer, uint32_t len);

  bool ListCertificates(uint16_t type, uint16_t* indices, uint32_t capacity, uint32_t* count) const;
  bool GetCertificateHeader(uint16_t index, uint8_t header[8]);
  // Reads the whole certificate into buffer (in: capacity, out: dwLength + padding bytes).
  bool ReadCertificateByIndex(uint16_t index, uint8_t* buffer, uint32_t* size);
  bool IsCertificatePaddingZero() const;

  const uint8_t* GetResourceSignature() const;

  // The 664-byte trailer candidate right before the certificate table (or at the end of the file).
  bool ReadTrailerSlot(uint8_t record[664], uint64_t* slotOffset, bool* found);
  void SetTrailerSignatureOffset(uint64_t v) { trailerSignatureOffset_ = v; }
  void SetTrailerSignatureLength(uint32_t v) { trailerSignatureLength_ = v; }
  void SetTrailerEnd(uint64_t v) { trailerEnd_ = v; }

  bool GetTrailerDigestStream(DigestCallback digest, void* state);
  // computedChecksum may be null when the checksum is not wanted.
  bool GetCertificateDigestStream(DigestCallback digest, void* state, uint32_t* storedChecksum,
                                  uint32_t* computedChecksum);
  bool GetResourceDigestStream(DigestCallback digest, void* state);

  bool HashFileRanges(const HashRange* ranges, uint32_t count, DigestCallback digest, void* digestState,
                      DigestCallback checksum, void* checksumState, uint64_t* fileSize);

  // Header facts, for the verifier and the tests.
  bool HasSecurityEntry() const { return hasSecurityEntry_; }
  bool IsPe32Plus() const { return isPe32Plus_; }
  bool IsNative() const { return isNative_; }
  bool HasInitSection() const { return hasInitSection_; }
  bool HeaderBlockRule() const { return headerBlockOffset_ == 128 && !isPe32Plus_ && isNative_; }
  uint64_t ChecksumFieldOffset() const { return checksumFieldOffset_; }
  uint64_t SecurityEntryOffset() const { return securityEntryOffset_; }
  uint64_t CertTableOffset() const { return certTableOffset_; }
  uint32_t CertTableSize() const { return certTableSize_; }
  uint32_t ChecksumValue() const { return checksumValue_; }
  uint64_t ResourceDirOffset() const { return resourceDirOffset_; }
  uint64_t HeadersEnd() const { return headersEnd_; }
  uint32_t SectionsRead() const { return sectionsRead_; }
  uint32_t CertCount() const { return certCount_; }
  const CertificateEntry& Cert(uint32_t i) const { return certs_[i]; }
  uint64_t FileSize() const { return fileSize_; }

 private:
  explicit PeImageParser(VerifierPlatform& io) : io_(io) {}
  bool ParsePeHeaders(bool wantResources);
  bool WalkCertificateTable();
  const CertificateEntry* FindCertificateEntry(uint16_t index) const;
  bool WalkRanges(const HashRange* ranges, uint32_t count, DigestCallback digest, void* digestState,
                  DigestCallback checksum, void* checksumState);
  bool FeedGap(uint64_t from, uint64_t to, DigestCallback digest, void* digestState, DigestCallback checksum,
               void* checksumState);

  VerifierPlatform& io_;
  uint64_t fileSize_ = 0;
  uint64_t checksumFieldOffset_ = 0;
  uint64_t securityEntryOffset_ = 0;
  uint64_t certTableOffset_ = 0;
  uint32_t checksumValue_ = 0;
  uint32_t certTableSize_ = 0;
  uint64_t resourceDirOffset_ = 0;
  bool hasResourceSignature_ = false;
  uint8_t resourceSignature_[128] = {};
  bool hasSecurityEntry_ = false;
  bool isPe32Plus_ = false;
  bool isNative_ = false;
  bool hasInitSection_ = false;
  uint32_t headerBlockOffset_ = 0;
  uint64_t trailerSignatureOffset_ = 0;
  uint32_t trailerSignatureLength_ = 0;
  uint64_t trailerEnd_ = 0;
  uint64_t headersEnd_ = 0;
  uint32_t sectionsRead_ = 0;
  uint32_t certCount_ = 0;
  uint32_t nextCertIndex_ = 0;
  CertificateEntry certs_[PE_MAX_CERTIFICATES] = {};
  uint8_t work_[PE_CHUNK_SIZE];
  uint8_t certPadding_[8] = {};
  uint32_t certPaddingCount_ = 0;
};
