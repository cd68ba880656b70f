#include "trust/signature_verifier.h"

#include <cstring>
#include <memory>
#include <new>

#include "trust/digest.h"
#include "trust/pe_parser.h"
#include "util/le_bytes.h"

namespace {

// The trailer record's fields.
constexpr size_t kTrailerHeadMagic = 0;
constexpr size_t kTrailerKeyIdAt = 132;
constexpr size_t kTrailerSignatureAt = 144;
constexpr uint32_t kTrailerSignatureLength = 512;
constexpr size_t kTrailerTailMagic = 660;
constexpr uint16_t kTrailerKeyId = 1;

// WIN_CERTIFICATE: u32 dwLength, u16 wRevision, u16 wCertificateType; then the TLV entries, each
// u16 type and u16 length (header included).
constexpr size_t kCertLength = 0;
constexpr size_t kCertRevision = 4;
constexpr size_t kCertType = 6;
constexpr uint32_t kCertHeaderSize = 8;
constexpr uint16_t kCertRevisionValue = 0x0100;
constexpr size_t kTlvType = 0;
constexpr size_t kTlvLength = 2;
constexpr uint32_t kTlvHeaderSize = 4;
constexpr uint32_t kTlvValue64Length = 12;

const RsaPublicKey* TrailerKeyFor(uint16_t id, const VerifierKeys& keys) {
  return id == kTrailerKeyId ? &keys.trailerKey : nullptr;
}

bool Md5Update(void* state, const uint8_t* data, uint32_t len) {
  Md5DigestUpdate(static_cast<Md5DigestContext*>(state), data, len);
  return true;
}

bool Sha256Update(void* state, const uint8_t* data, uint32_t len) {
  Sha256DigestUpdate(static_cast<Sha256DigestContext*>(state), data, len);
  return true;
}

bool RsaRecover1024(const uint8_t* sig, uint32_t sigLen, const RsaPublicKey& key, uint8_t* out,
                    uint32_t* outLen) {
  return RsaPublicDecrypt1024(out, outLen, sig, sigLen, key) == 0;
}

// Decrypts an RSA-1024 signature and compares its payload with the 16-byte digest.
bool Md5SignatureHolds(const uint8_t* sig, uint32_t sigLen, const RsaPublicKey& key,
                       const uint8_t digest[16]) {
  uint8_t payload[16];
  uint32_t len = sizeof(payload);
  return RsaRecover1024(sig, sigLen, key, payload, &len) && len == 16 &&
         std::memcmp(payload, digest, 16) == 0;
}

int32_t CheckTrailerSignature(PeImageParser& parser, const uint8_t* record, const VerifierKeys& keys) {
  const RsaPublicKey* key = TrailerKeyFor(LoadLe16(record + kTrailerKeyIdAt), keys);
  if (key == nullptr) return VERIFY_BAD;
  Sha256DigestContext ctx;
  Sha256DigestInit(&ctx);
  if (!parser.GetTrailerDigestStream(&Sha256Update, &ctx)) return VERIFY_BAD;
  uint8_t digest[32];
  Sha256DigestFinal(&ctx, digest);
  uint8_t payload[DIGEST_INFO_PREFIX_SIZE + 32];
  uint32_t len = sizeof(payload);
  if (RsaPublicDecrypt4096(payload, &len, record + kTrailerSignatureAt, kTrailerSignatureLength, *key) != 0 ||
      len != sizeof(payload))
    return VERIFY_BAD;
  if (std::memcmp(payload, keys.digestInfoPrefix, DIGEST_INFO_PREFIX_SIZE) != 0 ||
      std::memcmp(payload + DIGEST_INFO_PREFIX_SIZE, digest, 32) != 0)
    return VERIFY_BAD;
  return VERIFY_VALID;
}

int32_t CheckResourceSignature(PeImageParser& parser, const RsaPublicKey& key) {
  const uint8_t* sig = parser.GetResourceSignature();
  if (sig == nullptr) return VERIFY_UNTRUSTED;
  Md5DigestContext ctx;
  Md5DigestInit(&ctx);
  if (!parser.GetResourceDigestStream(&Md5Update, &ctx)) return VERIFY_BAD;
  uint8_t digest[16];
  Md5DigestFinal(digest, &ctx);
  return Md5SignatureHolds(sig, 128, key, digest) ? VERIFY_VALID : VERIFY_BAD;
}

}  // namespace

bool IsTimeExpired(uint64_t fileTime, uint64_t now) { return fileTime != 0 && now > fileTime; }

namespace {

// One later entry of a custom certificate into info; false when it breaks the format.
bool TakeCertificateEntry(uint16_t type, const uint8_t* value, uint32_t valueLen, VerifyInfo* info) {
  switch (type) {
    case 4:
    case 5:
    case 6:
    case 7: {
      // A UTF-16 text: whole characters, NUL-terminated.
      if (valueLen < 2 || (valueLen & 1) != 0 || value[valueLen - 1] != 0 || value[valueLen - 2] != 0)
        return false;
      const wchar_t* text = reinterpret_cast<const wchar_t*>(value);
      if (type == 4) info->text4 = text;
      if (type == 5) info->text5 = text;
      if (type == 6) info->text6 = text;
      if (type == 7) info->text7 = text;
      return true;
    }
    case 8:
    case CERT_TLV_EXPIRY:
      if (valueLen + kTlvHeaderSize != kTlvValue64Length) return false;
      (type == 8 ? info->value8 : info->expiry) = LoadLe64(value);
      return true;
    default:
      return true;
  }
}

}  // namespace

bool ParseCustomCertificate(const uint8_t* cert, uint32_t size, VerifyInfo* info, const uint8_t** signature,
                            uint32_t* signatureLen, const uint8_t** tail, uint32_t* tailLen) {
  std::memset(info, 0, sizeof(*info));
  const LeBytes header(cert, size);
  uint32_t dwLength = 0;
  uint16_t revision = 0;
  if (!header.U32(kCertLength, &dwLength) || !header.U16(kCertRevision, &revision)) return false;
  if (dwLength < kCertHeaderSize || dwLength > size || revision != kCertRevisionValue) return false;
  const uint8_t* p = cert + kCertHeaderSize;
  uint32_t left = dwLength - kCertHeaderSize;

  // The first entry is the signature; its type is the class.
  if (left < kTlvHeaderSize) return false;
  const uint16_t firstType = LoadLe16(p + kTlvType);
  const uint16_t firstLen = LoadLe16(p + kTlvLength);
  if (firstLen <= kTlvHeaderSize || firstLen > left || firstType < 1 || firstType > 3) return false;
  info->kind = firstType - 1;
  *signature = p + kTlvHeaderSize;
  *signatureLen = firstLen - kTlvHeaderSize;
  p += firstLen;
  left -= firstLen;
  *tail = p;
  *tailLen = left;

  // The others tile the rest of the body exactly.
  while (left > 0) {
    if (left < kTlvHeaderSize) return false;
    const uint16_t type = LoadLe16(p + kTlvType);
    const uint16_t len = LoadLe16(p + kTlvLength);
    if (len <= kTlvHeaderSize || len > left) return false;
    if (!TakeCertificateEntry(type, p + kTlvHeaderSize, len - kTlvHeaderSize, info)) return false;
    p += len;
    left -= len;
  }
  return true;
}

namespace {

// Where the certificate is read: the request's buffer, or a block of our own without a request.
struct CertificateBuffer {
  uint8_t* bytes = nullptr;
  uint32_t capacity = 0;
  std::unique_ptr<uint8_t[]> own;
};

// False when the request has no buffer (status 3) or memory runs out.
bool PrepareCertificateBuffer(VerifierPlatform& io, VerifyRequest* request, CertificateBuffer* buffer) {
  if (request) {
    request->info.status = VERIFY_STATUS_FAILED;
    request->sizeUsed = 0;
    if (request->buffer == nullptr || request->capacity == 0) {
      request->info.status = VERIFY_STATUS_NO_BUFFER;
      return false;
    }
    buffer->bytes = request->buffer;
    buffer->capacity = request->capacity;
    return true;
  }
  buffer->own.reset(new (std::nothrow) uint8_t[VERIFY_CERT_BUFFER_SIZE]);
  if (!buffer->own) {
    io.RecordOutOfMemory();
    return false;
  }
  buffer->bytes = buffer->own.get();
  buffer->capacity = VERIFY_CERT_BUFFER_SIZE;
  return true;
}

// How one signature kind ended: with a verdict, without one (the call fails), or, for a custom
// certificate without a result wanted, parsed only.
enum class Judged { kVerdict, kNoVerdict, kParsedOnly };

// The trailer, which alone decides when it is there. *found tells whether it was.
Judged JudgeTrailer(PeImageParser& parser, VerifierPlatform& io, const VerifierKeys& keys, bool* found,
                    int32_t* verdict, VerifyInfo* info) {
  *found = false;
  uint8_t record[TRAILER_SIZE];
  uint64_t slot = 0;
  bool slotRead = false;
  if (!parser.ReadTrailerSlot(record, &slot, &slotRead)) return Judged::kNoVerdict;
  // Trailer offsets are 32-bit: a slot that does not end within the first 4 GiB cannot be
  // judged, so no verdict is reached.
  if (slotRead && slot + TRAILER_SIZE > (uint64_t(1) << 32)) {
    io.RecordLibraryError(VERIFY_ERR_FORMAT);
    return Judged::kNoVerdict;
  }
  *found = slotRead && LoadLe32(record + kTrailerHeadMagic) == TRAILER_HEAD_MAGIC &&
           LoadLe32(record + kTrailerTailMagic) == TRAILER_TAIL_MAGIC &&
           TrailerKeyFor(LoadLe16(record + kTrailerKeyIdAt), keys);
  if (!*found) return Judged::kVerdict;
  parser.SetTrailerSignatureOffset(slot + kTrailerSignatureAt);
  parser.SetTrailerSignatureLength(kTrailerSignatureLength);
  parser.SetTrailerEnd(slot + TRAILER_SIZE);
  *verdict = CheckTrailerSignature(parser, record, keys);
  info->kind = SIGKIND_TRAILER;
  info->status = VERIFY_STATUS_OK;
  return Judged::kVerdict;
}

// The index of the first certificate of type 0xF000 in table order; false when the table cannot
// be listed.
bool FindFirstCustomCertificate(PeImageParser& parser, bool* found, uint16_t* index) {
  *found = false;
  uint16_t all[PE_MAX_CERTIFICATES];
  uint32_t count = 0;
  if (!parser.ListCertificates(CERT_TYPE_ANY, all, PE_MAX_CERTIFICATES, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t header[kCertHeaderSize];
    if (!parser.GetCertificateHeader(all[i], header)) return false;
    if (LoadLe16(header + kCertType) == CUSTOM_CERT_TYPE) {
      *found = true;
      *index = all[i];
      return true;
    }
  }
  return true;
}

// The key a parsed certificate is checked with; null with *verdict set when it is not checked.
const RsaPublicKey* CertificateKeyFor(PeImageParser& parser, VerifierPlatform& io, const VerifyInfo& info,
                                      bool skipAuthorization, const VerifierKeys& keys, int32_t* verdict) {
  if (!parser.IsCertificatePaddingZero()) {
    *verdict = VERIFY_BAD;
    return nullptr;
  }
  if (info.kind != SIGKIND_CERT_CLASS1) return &keys.certificateKey;
  // Class 1 holds only on a machine with a valid authorization record.
  if (!skipAuthorization && io.CheckMachineAuthorization(keys.machineAuthorizationKey) != AUTH_VALID) {
    *verdict = VERIFY_UNTRUSTED;
    return nullptr;
  }
  return &keys.machineBoundCertificateKey;
}

// The first custom certificate: read into the buffer, parsed, and (when a result is wanted) its
// signature checked over the file's digest, the PE checksum and its expiry.
Judged JudgeCustomCertificate(PeImageParser& parser, VerifierPlatform& io, uint16_t index,
                              const CertificateBuffer& buffer, VerifyRequest* request, bool wantResult,
                              bool skipAuthorization, const VerifierKeys& keys, int32_t* verdict,
                              VerifyInfo* info) {
  uint32_t size = buffer.capacity;
  if (!parser.ReadCertificateByIndex(index, buffer.bytes, &size)) {
    if (request) {
      request->info.status = VERIFY_STATUS_BUFFER_TOO_SMALL;
      request->sizeUsed = buffer.capacity;
    }
    return Judged::kNoVerdict;
  }
  *verdict = VERIFY_BAD;
  const uint8_t* sig = nullptr;
  const uint8_t* tail = nullptr;
  uint32_t sigLen = 0, tailLen = 0;
  VerifyInfo parsed;
  if (!ParseCustomCertificate(buffer.bytes, size, &parsed, &sig, &sigLen, &tail, &tailLen)) {
    io.RecordLibraryError(VERIFY_ERR_FORMAT);
    return Judged::kVerdict;
  }
  *info = parsed;
  info->status = VERIFY_STATUS_OK;
  if (request) request->sizeUsed = size;
  if (!wantResult) return Judged::kParsedOnly;
  const RsaPublicKey* key = CertificateKeyFor(parser, io, *info, skipAuthorization, keys, verdict);
  if (!key) return Judged::kVerdict;
  Md5DigestContext ctx;
  Md5DigestInit(&ctx);
  uint32_t stored = 0, computed = 0;
  if (!parser.GetCertificateDigestStream(&Md5Update, &ctx, &stored, &computed)) return Judged::kNoVerdict;
  Md5DigestUpdate(&ctx, tail, tailLen);
  uint8_t digest[16];
  Md5DigestFinal(digest, &ctx);
  if (stored != computed || !Md5SignatureHolds(sig, sigLen, *key, digest)) *verdict = VERIFY_BAD;
  else *verdict = IsTimeExpired(info->expiry, io.NowFileTime()) ? VERIFY_EXPIRED : VERIFY_VALID;
  return Judged::kVerdict;
}

// The kinds in their fixed order: the trailer, else the first custom certificate, else the
// resource signature.
Judged JudgeSignatures(PeImageParser& parser, VerifierPlatform& io, const CertificateBuffer& buffer,
                       VerifyRequest* request, bool wantResult, bool skipAuthorization,
                       const VerifierKeys& keys, int32_t* verdict, VerifyInfo* info) {
  // The security entry must be there to be left out of every digest.
  if (!parser.HasSecurityEntry()) {
    *verdict = VERIFY_BAD;
    return Judged::kVerdict;
  }
  bool found = false;
  const Judged trailer = JudgeTrailer(parser, io, keys, &found, verdict, info);
  if (trailer != Judged::kVerdict || found) return trailer;
  uint16_t index = 0;
  if (!FindFirstCustomCertificate(parser, &found, &index)) return Judged::kNoVerdict;
  if (found)
    return JudgeCustomCertificate(parser, io, index, buffer, request, wantResult, skipAuthorization, keys,
                                  verdict, info);
  *verdict = CheckResourceSignature(parser, keys.resourceSignatureKey);
  if (parser.GetResourceSignature()) {
    info->kind = SIGKIND_RESOURCE;
    info->status = VERIFY_STATUS_OK;
  }
  return Judged::kVerdict;
}

}  // namespace

bool CheckFileSignature(VerifierPlatform& io, int32_t* result, VerifyRequest* request, bool skipAuthorization,
                        const VerifierKeys& keys) {
  VerifyInfo info = {};
  info.status = VERIFY_STATUS_FAILED;
  CertificateBuffer buffer;
  if (!PrepareCertificateBuffer(io, request, &buffer)) return false;
  std::unique_ptr<PeImageParser> parser = PeImageParser::Create(io, true);
  if (!parser) return false;

  int32_t verdict = VERIFY_UNTRUSTED;
  switch (JudgeSignatures(*parser, io, buffer, request, result != nullptr, skipAuthorization, keys, &verdict,
                          &info)) {
    case Judged::kNoVerdict:
      return false;
    case Judged::kParsedOnly:
      if (request) request->info = info;
      return true;
    case Judged::kVerdict:
      break;
  }
  if (result) *result = verdict;
  if (request) {
    const uint32_t status = request->info.status == VERIFY_STATUS_FAILED ? info.status : request->info.status;
    request->info = info;
    request->info.status = status;
  }
  return true;
}
