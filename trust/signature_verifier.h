// The maker's signature verifier: a 664-byte trailer (RSA-4096 over SHA-256), else the first
// custom certificate 0xF000 of the certificate table (RSA-1024 over MD5), else the RCDATA 864
// resource signature (RSA-1024 over MD5).
#pragma once

#include <cstdint>

#include "trust/rsa.h"
#include "trust/verifier_platform.h"
#include "trust/verify_types.h"

constexpr uint32_t DIGEST_INFO_PREFIX_SIZE = 15;

struct VerifierKeys {
  RsaPublicKey certificateKey;              // classes 2 and 3
  RsaPublicKey machineBoundCertificateKey;  // class 1
  RsaPublicKey machineAuthorizationKey;     // SignData of the machine authorization
  RsaPublicKey resourceSignatureKey;
  RsaPublicKey trailerKey;          // 4096-bit, key id 1
  const uint8_t* digestInfoPrefix;  // DIGEST_INFO_PREFIX_SIZE bytes
};

// True when a verdict was reached (*result written, when result is given; without it the
// certificate is only parsed). False when the file cannot be read or parsed, memory runs out or
// the request has no buffer; the detail is in the platform's error record.
bool CheckFileSignature(VerifierPlatform& io, int32_t* result, VerifyRequest* request, bool skipAuthorization,
                        const VerifierKeys& keys);

// Parses a custom certificate (header included) of `size` bytes. The signature and the tail (the
// entries after the signature entry) point into `cert`.
bool ParseCustomCertificate(const uint8_t* cert, uint32_t size, VerifyInfo* info, const uint8_t** signature,
                            uint32_t* signatureLen, const uint8_t** tail, uint32_t* tailLen);

// A zero FILETIME never expires.
bool IsTimeExpired(uint64_t fileTime, uint64_t now);
