#include "machineid/mid_digest.h"

#include <algorithm>
#include <cstring>

#include "machineid/ascii_text.h"

namespace machineid {
namespace {

inline std::uint32_t Rotl(std::uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

constexpr std::uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
constexpr int kShift[64] = {7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
                            5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
                            4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
                            6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

}  // namespace

void Md5Init(Md5Context* ctx) {
  std::memset(ctx, 0, sizeof *ctx);
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xefcdab89;
  ctx->state[2] = 0x98badcfe;
  ctx->state[3] = 0x10325476;
}

void Md5Transform(std::uint32_t state[4], const std::uint8_t block[64]) {
  std::uint32_t w[16];
  for (int i = 0; i < 16; ++i) w[i] = LoadLe32(block + 4 * i);
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t next = b + Rotl(a + f + kSine[i] + w[g], kShift[i]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

void Md5Update(Md5Context* ctx, const std::uint8_t* data, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const std::size_t index = (ctx->count[0] >> 3) & 63;
    ctx->buffer[index] = data[i];
    ctx->count[0] += 8;
    if (ctx->count[0] < 8) ++ctx->count[1];
    if (index == 63) Md5Transform(ctx->state, ctx->buffer);
  }
}

void Md5Final(Md5Context* ctx) {
  static const std::uint8_t kPad[64] = {0x80};
  std::uint8_t bits[8];
  for (int i = 0; i < 4; ++i) {
    bits[i] = static_cast<std::uint8_t>(ctx->count[0] >> (8 * i));
    bits[4 + i] = static_cast<std::uint8_t>(ctx->count[1] >> (8 * i));
  }
  const std::size_t index = (ctx->count[0] >> 3) & 63;
  const std::size_t padLen = index < 56 ? 56 - index : 120 - index;
  Md5Update(ctx, kPad, padLen);
  std::memcpy(ctx->buffer + 56, bits, 8);
  Md5Transform(ctx->state, ctx->buffer);
  for (int i = 0; i < 16; ++i) ctx->digest[i] = static_cast<std::uint8_t>(ctx->state[i / 4] >> (8 * (i % 4)));
}

std::string MidMd5Hex(const std::string& text) {
  const std::size_t n = std::min<std::size_t>(std::strlen(text.c_str()), 259);
  Md5Context ctx;
  Md5Init(&ctx);
  Md5Update(&ctx, reinterpret_cast<const std::uint8_t*>(text.data()), n);
  Md5Final(&ctx);
  Md5Final(&ctx);
  return HexText(ctx.digest, 16, false);
}

void MidMd5Hex(const char* text, char* out, std::size_t len) {
  if (!out) return;
  std::memset(out, 0, len);
  if (len == 0) return;
  const std::string hex = MidMd5Hex(std::string(text ? text : ""));
  const std::size_t n = std::min(hex.size(), len - 1);
  std::memcpy(out, hex.data(), n);
}

}  // namespace machineid
