#include "trust/signature_verifier.h"

#include <cstring>
#include <memory>
#include <new>

#include "trust/digest.h"
#include "trust/pe_parser.h"

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t Le32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint64_t Le64(const uint8_t* p) { return Le32(p) | (uint64_t(Le32(p + 4)) << 32); }

constexpr uint16_t kTrailerKeyId = 1;

const RsaPublicKey* TrailerKeyFor(uint16_t id, const VerifierKeys& keys)
{
    return id == kTrailerKeyId ? &keys.trailerKey : nullptr;
}

bool Md5Update(void* state, const uint8_t* data, uint32_t len)
{
    Md5DigestUpdate(static_cast<Md5DigestContext*>(state), data, len);
    return true;
}

bool Sha256Update(void* state, const uint8_t* data, uint32_t len)
{
    Sha256DigestUpdate(static_cast<Sha256DigestContext*>(state), data, len);
    return true;
}

bool RsaRecover1024(const uint8_t* sig, uint32_t sigLen, const RsaPublicKey& key, uint8_t* out, uint32_t* outLen)
{
    return RsaPublicDecrypt1024(out, outLen, sig, sigLen, key) == 0;
}

// Decrypts an RSA-1024 signature and compares its payload with the 16-byte digest.
bool Md5SignatureHolds(const uint8_t* sig, uint32_t sigLen, const RsaPublicKey& key, const uint8_t digest[16])
{
    uint8_t payload[16];
    uint32_t len = sizeof(payload);
    return RsaRecover1024(sig, sigLen, key, payload, &len) && len == 16 && std::memcmp(payload, digest, 16) == 0;
}

int32_t CheckTrailerSignature(PeImageParser& parser, const uint8_t* record, const VerifierKeys& keys)
{
    const RsaPublicKey* key = TrailerKeyFor(Le16(record + 132), keys);
    if (key == nullptr)
        return VERIFY_BAD;
    Sha256DigestContext ctx;
    Sha256DigestInit(&ctx);
    if (!parser.GetTrailerDigestStream(&Sha256Update, &ctx))
        return VERIFY_BAD;
    uint8_t digest[32];
    Sha256DigestFinal(&ctx, digest);
    uint8_t payload[DIGEST_INFO_PREFIX_SIZE + 32];
    uint32_t len = sizeof(payload);
    if (RsaPublicDecrypt4096(payload, &len, record + 144, 512, *key) != 0 || len != sizeof(payload))
        return VERIFY_BAD;
    if (std::memcmp(payload, keys.digestInfoPrefix, DIGEST_INFO_PREFIX_SIZE) != 0 ||
        std::memcmp(payload + DIGEST_INFO_PREFIX_SIZE, digest, 32) != 0)
        return VERIFY_BAD;
    return VERIFY_VALID;
}

int32_t CheckResourceSignature(PeImageParser& parser, const RsaPublicKey& key)
{
    const uint8_t* sig = parser.GetResourceSignature();
    if (sig == nullptr)
        return VERIFY_UNTRUSTED;
    Md5DigestContext ctx;
    Md5DigestInit(&ctx);
    if (!parser.GetResourceDigestStream(&Md5Update, &ctx))
        return VERIFY_BAD;
    uint8_t digest[16];
    Md5DigestFinal(digest, &ctx);
    return Md5SignatureHolds(sig, 128, key, digest) ? VERIFY_VALID : VERIFY_BAD;
}

}  // namespace

bool IsTimeExpired(uint64_t fileTime, uint64_t now)
{
    return fileTime != 0 && now > fileTime;
}

bool ParseCustomCertificate(const uint8_t* cert, uint32_t size, VerifyInfo* info, const uint8_t** signature,
                            uint32_t* signatureLen, const uint8_t** tail, uint32_t* tailLen)
{
    std::memset(info, 0, sizeof(*info));
    if (size < 8)
        return false;
    const uint32_t dwLength = Le32(cert);
    if (dwLength < 8 || dwLength > size || Le16(cert + 4) != 0x0100)
        return false;
    const uint8_t* p = cert + 8;
    uint32_t left = dwLength - 8;

    if (left < 4)
        return false;
    const uint16_t firstType = Le16(p);
    const uint16_t firstLen = Le16(p + 2);
    if (firstLen <= 4 || firstLen > left || firstType < 1 || firstType > 3)
        return false;
    info->kind = firstType - 1;
    *signature = p + 4;
    *signatureLen = firstLen - 4u;
    p += firstLen;
    left -= firstLen;
    *tail = p;
    *tailLen = left;

    while (left > 0) {
        if (left < 4)
            return false;
        const uint16_t type = Le16(p);
        const uint16_t len = Le16(p + 2);
        if (len <= 4 || len > left)
            return false;
        const uint8_t* value = p + 4;
        const uint32_t valueLen = len - 4u;
        switch (type) {
        case 4: case 5: case 6: case 7: {
            // A UTF-16 text: whole characters, NUL-terminated.
            if (valueLen < 2 || (valueLen & 1) != 0 || value[valueLen - 1] != 0 || value[valueLen - 2] != 0)
                return false;
            const wchar_t* text = reinterpret_cast<const wchar_t*>(value);
            if (type == 4) info->text4 = text;
            if (type == 5) info->text5 = text;
            if (type == 6) info->text6 = text;
            if (type == 7) info->text7 = text;
            break;
        }
        case 8:
        case CERT_TLV_EXPIRY:
            if (len != 12)
                return false;
            if (type == 8)
                info->value8 = Le64(value);
            else
                info->expiry = Le64(value);
            break;
        default:
            break;
        }
        p += len;
        left -= len;
    }
    return true;
}

bool CheckFileSignature(VerifierPlatform& io, int32_t* result, VerifyRequest* request, bool skipAuthorization,
                        const VerifierKeys& keys)
{
    VerifyInfo info = {};
    info.status = VERIFY_STATUS_FAILED;
    uint8_t* certBuffer;
    uint32_t certCapacity;
    std::unique_ptr<uint8_t[]> ownBuffer;
    if (request) {
        request->info.status = VERIFY_STATUS_FAILED;
        request->sizeUsed = 0;
        if (request->buffer == nullptr || request->capacity == 0) {
            request->info.status = VERIFY_STATUS_NO_BUFFER;
            return false;
        }
        certBuffer = request->buffer;
        certCapacity = request->capacity;
    } else {
        ownBuffer.reset(new (std::nothrow) uint8_t[VERIFY_CERT_BUFFER_SIZE]);
        if (!ownBuffer) {
            io.RecordOutOfMemory();
            return false;
        }
        certBuffer = ownBuffer.get();
        certCapacity = VERIFY_CERT_BUFFER_SIZE;
    }

    std::unique_ptr<PeImageParser> parser = PeImageParser::Create(io, true);
    if (!parser)
        return false;

    int32_t verdict = VERIFY_UNTRUSTED;
    // The security entry must be there to be left out of every digest.
    if (!parser->HasSecurityEntry()) {
        verdict = VERIFY_BAD;
    } else {
        uint8_t record[TRAILER_SIZE];
        uint64_t slot = 0;
        bool slotRead = false;
        if (!parser->ReadTrailerSlot(record, &slot, &slotRead))
            return false;
        // Trailer offsets are 32-bit: a slot that does not end within the first 4 GiB cannot be
        // judged, so no verdict is reached.
        if (slotRead && slot + TRAILER_SIZE > (uint64_t(1) << 32)) {
            io.RecordLibraryError(VERIFY_ERR_FORMAT);
            return false;
        }
        const bool trailer = slotRead && Le32(record) == TRAILER_HEAD_MAGIC &&
                             Le32(record + 660) == TRAILER_TAIL_MAGIC && TrailerKeyFor(Le16(record + 132), keys);
        if (trailer) {
            parser->SetTrailerSignatureOffset(slot + 144);
            parser->SetTrailerSignatureLength(512);
            parser->SetTrailerEnd(slot + TRAILER_SIZE);
            verdict = CheckTrailerSignature(*parser, record, keys);
            info.kind = SIGKIND_TRAILER;
            info.status = VERIFY_STATUS_OK;
        } else {
            uint16_t all[PE_MAX_CERTIFICATES];
            uint32_t count = 0;
            if (!parser->ListCertificates(CERT_TYPE_ANY, all, PE_MAX_CERTIFICATES, &count))
                return false;
            bool haveCustom = false;
            uint16_t first = 0;
            for (uint32_t i = 0; i < count && !haveCustom; ++i) {
                uint8_t header[8];
                if (!parser->GetCertificateHeader(all[i], header))
                    return false;
                if (Le16(header + 6) == CUSTOM_CERT_TYPE) {
                    haveCustom = true;
                    first = all[i];
                }
            }
            if (haveCustom) {
                uint32_t size = certCapacity;
                if (!parser->ReadCertificateByIndex(first, certBuffer, &size)) {
                    if (request) {
                        request->info.status = VERIFY_STATUS_BUFFER_TOO_SMALL;
                        request->sizeUsed = certCapacity;
                    }
                    return false;
                }
                verdict = VERIFY_BAD;
                const uint8_t* sig = nullptr;
                const uint8_t* tail = nullptr;
                uint32_t sigLen = 0, tailLen = 0;
                VerifyInfo parsed;
                if (ParseCustomCertificate(certBuffer, size, &parsed, &sig, &sigLen, &tail, &tailLen)) {
                    info = parsed;
                    info.status = VERIFY_STATUS_OK;
                    if (request)
                        request->sizeUsed = size;
                    if (result == nullptr) {
                        if (request) {
                            request->info = info;
                        }
                        return true;
                    }
                    const RsaPublicKey* key = nullptr;
                    if (!parser->IsCertificatePaddingZero()) {
                        verdict = VERIFY_BAD;
                    } else if (info.kind == SIGKIND_CERT_CLASS1) {
                        key = &keys.machineBoundCertificateKey;
                        if (!skipAuthorization && io.CheckMachineAuthorization(keys.machineAuthorizationKey) != AUTH_VALID) {
                            key = nullptr;
                            verdict = VERIFY_UNTRUSTED;
                        }
                    } else {
                        key = &keys.certificateKey;
                    }
                    if (key) {
                        Md5DigestContext ctx;
                        Md5DigestInit(&ctx);
                        uint32_t stored = 0, computed = 0;
                        if (!parser->GetCertificateDigestStream(&Md5Update, &ctx, &stored, &computed))
                            return false;
                        Md5DigestUpdate(&ctx, tail, tailLen);
                        uint8_t digest[16];
                        Md5DigestFinal(digest, &ctx);
                        if (stored != computed || !Md5SignatureHolds(sig, sigLen, *key, digest))
                            verdict = VERIFY_BAD;
                        else
                            verdict = IsTimeExpired(info.expiry, io.NowFileTime()) ? VERIFY_EXPIRED : VERIFY_VALID;
                    }
                } else {
                    io.RecordLibraryError(VERIFY_ERR_FORMAT);
                }
            } else {
                verdict = CheckResourceSignature(*parser, keys.resourceSignatureKey);
                if (parser->GetResourceSignature()) {
                    info.kind = SIGKIND_RESOURCE;
                    info.status = VERIFY_STATUS_OK;
                }
            }
        }
    }

    if (result)
        *result = verdict;
    if (request) {
        const uint32_t status = request->info.status == VERIFY_STATUS_FAILED ? info.status : request->info.status;
        request->info = info;
        request->info.status = status;
    }
    return true;
}
