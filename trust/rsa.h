// RSA public-key operation followed by removal of a PKCS #1 v1.5 block of type 1.
//
// Verify-only: the public exponent is applied with our own fixed-width arithmetic (no allocation,
// no library state), which keeps the setup free of libcrypto's big-number machinery.
#pragma once

#include <cstdint>

#include "util/le_bytes.h"

constexpr uint32_t RSA_ERR_BAD_DATA = 1025;
constexpr uint32_t RSA_ERR_BAD_LENGTH = 1030;

// A key record: u16 bit count (little-endian), then modulus and exponent, each big-endian and
// right-aligned in a field of (size - 2) / 2 bytes. 258 bytes for 1024-bit keys, 1026 for 4096-bit.
struct RsaPublicKey {
  const uint8_t* record;
  uint32_t size;

  uint32_t Bits() const { return LeBytes(record, size).U16At(0); }
  uint32_t FieldWidth() const { return (size - 2) / 2; }
  const uint8_t* Modulus() const { return record + 2; }
  const uint8_t* Exponent() const { return record + 2 + FieldWidth(); }
};

constexpr uint32_t RSA_KEY_RECORD_1024 = 258;
constexpr uint32_t RSA_KEY_RECORD_4096 = 1026;

// outLen: in, the output capacity; out, the payload length (see the result rules in rsa.cpp).
// Returns 0, RSA_ERR_BAD_DATA or RSA_ERR_BAD_LENGTH.
uint32_t RsaPublicDecrypt1024(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                              const RsaPublicKey& key);
uint32_t RsaPublicDecrypt4096(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                              const RsaPublicKey& key);

// The bare modular exponentiation, exposed for differential tests: result = base^exp mod mod, all
// big-endian in `width` bytes (width <= 512). False when mod is zero or base >= mod.
bool RsaModExp(const uint8_t* base, const uint8_t* exp, const uint8_t* mod, uint32_t width, uint8_t* result);
