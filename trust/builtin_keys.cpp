/*
 * Pairs each key array from trust_keys.inc with its byte size in one constant table, built on the
 * first call and shared by later callers.
 */
#include "trust/builtin_keys.h"

#include <cstdint>

#include <trust_keys.inc>

const VerifierKeys& BuiltinVerifierKeys() {
  static const VerifierKeys keys = {
      {kCertificateKey, sizeof(kCertificateKey)},
      {kMachineBoundCertificateKey, sizeof(kMachineBoundCertificateKey)},
      {kMachineAuthorizationKey, sizeof(kMachineAuthorizationKey)},
      {kResourceSignatureKey, sizeof(kResourceSignatureKey)},
      {kTrailerKey, sizeof(kTrailerKey)},
      kDigestInfoPrefix,
  };
  return keys;
}
