// MD5 (RFC 1321) and SHA-256 (FIPS 180-2) contexts over OpenSSL's digest functions.
#pragma once

#include <cstddef>
#include <cstdint>

struct Md5DigestContext {
  alignas(8) uint8_t state[96];  // holds OpenSSL's MD5_CTX
};

struct Sha256DigestContext {
  alignas(8) uint8_t state[112];  // holds OpenSSL's SHA256_CTX
};

void Md5DigestInit(Md5DigestContext* ctx);
void Md5DigestUpdate(Md5DigestContext* ctx, const void* data, uint32_t len);
// Writes the digest, then zeroes the whole context (it must be initialised again).
void Md5DigestFinal(uint8_t digest[16], Md5DigestContext* ctx);

void Sha256DigestInit(Sha256DigestContext* ctx);
void Sha256DigestUpdate(Sha256DigestContext* ctx, const void* data, uint32_t len);
// Writes the digest, then starts a new message in the same context.
void Sha256DigestFinal(Sha256DigestContext* ctx, uint8_t digest[32]);

void Md5OfBuffer(const void* data, size_t len, uint8_t digest[16]);
