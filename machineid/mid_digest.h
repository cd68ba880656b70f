// The m digest: MD5 (RFC 1321) finalised twice on one context. Values already stored on users'
// machines carry it, so it is its own implementation rather than a library's MD5.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace machineid {

struct Md5Context {
  std::uint32_t count[2];  // bit count, low word first
  std::uint32_t state[4];
  std::uint8_t buffer[64];
  std::uint8_t digest[16];
};

void Md5Init(Md5Context* ctx);
void Md5Update(Md5Context* ctx, const std::uint8_t* data, std::size_t length);
// Pads through the ordinary update and compresses the length block; does not reset the context,
// so a second call continues from where the first left the bit count and block buffer.
void Md5Final(Md5Context* ctx);
void Md5Transform(std::uint32_t state[4], const std::uint8_t block[64]);

// Clears len bytes of out and writes the m digest of text (cut to 259 characters) as 32 lower-case
// hex digits with a terminator, when len leaves room for them (else as many as fit).
void MidMd5Hex(const char* text, char* out, std::size_t len);
std::string MidMd5Hex(const std::string& text);

}  // namespace machineid
