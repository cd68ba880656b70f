/*
 * Streams bytes through OpenSSL's MD5 and SHA-256 in contexts the caller owns, whose raw state
 * bytes hold the library's own structures. The two casting helpers give that state its real type,
 * and the static asserts stop a build in which it would not fit. A context must be initialised
 * before its first update.
 */
#include "trust/digest.h"

#include <cstring>

#include <openssl/md5.h>
#include <openssl/sha.h>

// The low-level digest functions keep libcrypto's share of the setup small (no EVP, no providers).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

static_assert(sizeof(MD5_CTX) <= sizeof(Md5DigestContext::state), "MD5 context does not fit");
static_assert(sizeof(SHA256_CTX) <= sizeof(Sha256DigestContext::state), "SHA-256 context does not fit");

static MD5_CTX* Md5(Md5DigestContext* ctx) { return reinterpret_cast<MD5_CTX*>(ctx->state); }
static SHA256_CTX* Sha(Sha256DigestContext* ctx) { return reinterpret_cast<SHA256_CTX*>(ctx->state); }

void Md5DigestInit(Md5DigestContext* ctx) { MD5_Init(Md5(ctx)); }

void Md5DigestUpdate(Md5DigestContext* ctx, const void* data, uint32_t len) {
  // An empty piece never reaches OpenSSL, so data may be null when len is 0.
  if (len != 0) MD5_Update(Md5(ctx), data, len);
}

void Md5DigestFinal(uint8_t digest[16], Md5DigestContext* ctx) {
  MD5_Final(digest, Md5(ctx));
  std::memset(ctx, 0, sizeof(*ctx));
}

void Sha256DigestInit(Sha256DigestContext* ctx) { SHA256_Init(Sha(ctx)); }

void Sha256DigestUpdate(Sha256DigestContext* ctx, const void* data, uint32_t len) {
  if (len != 0) SHA256_Update(Sha(ctx), data, len);
}

void Sha256DigestFinal(Sha256DigestContext* ctx, uint8_t digest[32]) {
  SHA256_Final(digest, Sha(ctx));
  SHA256_Init(Sha(ctx));
}

void Md5OfBuffer(const void* data, size_t len, uint8_t digest[16]) {
  Md5DigestContext ctx;
  Md5DigestInit(&ctx);
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (len > 0) {
    // The update takes a 32-bit length, so larger buffers go in pieces of at most 1 GiB: 2.5 GiB
    // takes three updates.
    uint32_t piece = len > 0x40000000u ? 0x40000000u : static_cast<uint32_t>(len);
    Md5DigestUpdate(&ctx, p, piece);
    p += piece;
    len -= piece;
  }
  Md5DigestFinal(digest, &ctx);
}
