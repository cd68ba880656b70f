// The verifier on files: opens the path (read access, read sharing only) and judges it with the
// given keys or the built-in ones.
#pragma once

#include <windows.h>

#include "trust/signature_verifier.h"

bool CheckFileSignature(HANDLE file, int32_t* result, VerifyRequest* request, bool skipAuthorization,
                        const RsaPublicKey& certificateKey, const RsaPublicKey& machineBoundCertificateKey,
                        const RsaPublicKey& machineAuthorizationKey,
                        const RsaPublicKey& resourceSignatureKey);
bool CheckFileSignatureByPath(const wchar_t* path, int32_t* result, VerifyRequest* request,
                              bool skipAuthorization, const RsaPublicKey& certificateKey,
                              const RsaPublicKey& machineBoundCertificateKey,
                              const RsaPublicKey& machineAuthorizationKey,
                              const RsaPublicKey& resourceSignatureKey);
bool CheckFileWithBuiltinKeys(const wchar_t* path, int32_t* result, VerifyRequest* request);
// The verifier's result is expired or valid, for any signature kind.
bool IsFileSignatureTrusted(const wchar_t* path);

// The machine authorization record under HKLM (64-bit view), checked with the key.
int32_t CheckMachineAuthorization(const RsaPublicKey& key);
// MD5 of the machine fingerprint text, computed once per process.
bool GetMachineFingerprintDigest(uint8_t digest[16]);
// Converts a record date (local time, with the time-zone rules of that date) to a UTC FILETIME.
bool ParseRecordDate(const wchar_t* text, uint64_t* utcFileTime);
