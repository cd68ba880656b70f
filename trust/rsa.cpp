/*
 * Does RSA public-key arithmetic on big-endian byte strings and strips the signature padding from
 * the result. Bytes are loaded into fixed-size numbers, raised to the exponent by square and
 * multiply with a long-division remainder after each product, and written back as bytes. A Modulus
 * must be built from a non-zero number before the exponentiation, and the base must already be
 * smaller than it. Working storage is in fixed arrays on the stack, so callers limit widths to 512
 * bytes before loading anything.
 */
#include "trust/rsa.h"

#include <cstring>

namespace {

constexpr int kMaxDigits = 129;  // 4096 bits plus one digit

// Unsigned integer, least significant 32-bit digit first, fixed capacity.
struct Num {
  uint32_t d[kMaxDigits];
  int len;  // digits in use; d[len - 1] != 0 unless len == 0
};

void Trim(Num& a) {
  while (a.len > 0 && a.d[a.len - 1] == 0) --a.len;
}

// Input is big-endian: bytes 01 02 03 04 05 give d[0] = 0x02030405, d[1] = 0x01 and len 2. Leading
// zero bytes vanish in Trim.
void FromBytes(Num& a, const uint8_t* p, uint32_t n) {
  std::memset(a.d, 0, sizeof(a.d));
  for (uint32_t i = 0; i < n; ++i) {
    uint32_t pos = n - 1 - i;  // byte index from the least significant end
    a.d[pos / 4] |= uint32_t(p[i]) << (8 * (pos % 4));
  }
  a.len = static_cast<int>((n + 3) / 4);
  Trim(a);
}

// Pads with zeros on the left, so 0x0102 written to 4 bytes becomes 00 00 01 02.
void ToBytes(const Num& a, uint8_t* p, uint32_t n) {
  for (uint32_t pos = 0; pos < n; ++pos) {
    uint32_t digit = pos / 4;
    uint32_t v = digit < uint32_t(a.len) ? a.d[digit] : 0;
    p[n - 1 - pos] = uint8_t(v >> (8 * (pos % 4)));
  }
}

// Comparing lengths first is valid only because both numbers are trimmed.
int Compare(const Num& a, const Num& b) {
  if (a.len != b.len) return a.len < b.len ? -1 : 1;
  for (int i = a.len - 1; i >= 0; --i)
    if (a.d[i] != b.d[i]) return a.d[i] < b.d[i] ? -1 : 1;
  return 0;
}

// x must not be zero, or the loop would never end. 0x00010000 gives 15.
int LeadingZeros(uint32_t x) {
  int n = 0;
  while (!(x & 0x80000000u)) {
    x <<= 1;
    ++n;
  }
  return n;
}

// r = u mod v, u of m digits (m <= 2 * kMaxDigits), v normalised by the caller's Modulus.
// Long division after Knuth (TAOCP 4.3.1, algorithm D); only the remainder is kept.
class Modulus {
 public:
  explicit Modulus(const Num& v) : n_(v.len) {
    shift_ = LeadingZeros(v.d[n_ - 1]);
    // Widening to 64 bits keeps this defined when shift_ is 0, where a plain 32-bit shift by 32
    // would not be.
    for (int i = n_ - 1; i > 0; --i)
      vn_[i] = (v.d[i] << shift_) | uint32_t((uint64_t(v.d[i - 1]) << shift_) >> 32);
    vn_[0] = v.d[0] << shift_;
  }

  void Reduce(const uint32_t* u, int m, Num& r) const {
    if (m < n_) {
      std::memcpy(r.d, u, sizeof(uint32_t) * m);
      std::memset(r.d + m, 0, sizeof(uint32_t) * (kMaxDigits - m));
      r.len = m;
      Trim(r);
      return;
    }
    uint32_t un[2 * kMaxDigits + 1];
    // The shift can push bits out of the top digit, so the dividend gets one extra digit.
    un[m] = uint32_t((uint64_t(u[m - 1]) << shift_) >> 32);
    for (int i = m - 1; i > 0; --i) un[i] = (u[i] << shift_) | uint32_t((uint64_t(u[i - 1]) << shift_) >> 32);
    un[0] = u[0] << shift_;

    // The general path reads vn_[n_ - 2], so a one-digit divisor needs its own loop.
    if (n_ == 1) {
      uint64_t rem = 0;
      for (int i = m; i >= 0; --i) rem = ((rem << 32) | un[i]) % vn_[0];
      std::memset(r.d, 0, sizeof(r.d));
      r.d[0] = uint32_t(rem) >> shift_;
      r.len = 1;
      Trim(r);
      return;
    }

    const uint64_t b = 1ull << 32;
    for (int j = m - n_; j >= 0; --j) {
      uint64_t top = (uint64_t(un[j + n_]) << 32) | un[j + n_ - 1];
      uint64_t qhat = top / vn_[n_ - 1];
      uint64_t rhat = top % vn_[n_ - 1];
      // The estimate from the leading digits can be too large; the second divisor digit corrects
      // it. Once rhat reaches b the test could no longer succeed, and rhat << 32 would overflow.
      while (qhat >= b || qhat * vn_[n_ - 2] > ((rhat << 32) | un[j + n_ - 2])) {
        --qhat;
        rhat += vn_[n_ - 1];
        if (rhat >= b) break;
      }
      int64_t borrow = 0;
      int64_t t;
      for (int i = 0; i < n_; ++i) {
        uint64_t p = qhat * vn_[i];
        t = int64_t(un[i + j]) - borrow - int64_t(p & 0xFFFFFFFFu);
        un[i + j] = uint32_t(t);
        // t >> 32 is negative after an underflow, so subtracting it raises the borrow: 0 - 1
        // stores 0xFFFFFFFF and borrows one more.
        borrow = int64_t(p >> 32) - (t >> 32);
      }
      t = int64_t(un[j + n_]) - borrow;
      un[j + n_] = uint32_t(t);
      // The quotient digit was still one too large, so the divisor is added back once; the last
      // carry cancels the borrow in the top digit.
      if (t < 0) {
        uint64_t carry = 0;
        for (int i = 0; i < n_; ++i) {
          uint64_t s = uint64_t(un[i + j]) + vn_[i] + carry;
          un[i + j] = uint32_t(s);
          carry = s >> 32;
        }
        un[j + n_] += uint32_t(carry);
      }
    }
    std::memset(r.d, 0, sizeof(r.d));
    // Undoes the normalising shift, since the remainder was scaled along with the divisor.
    for (int i = 0; i < n_ - 1; ++i)
      r.d[i] = (un[i] >> shift_) | uint32_t((uint64_t(un[i + 1]) << 32 >> shift_));
    r.d[n_ - 1] = un[n_ - 1] >> shift_;
    r.len = n_;
    Trim(r);
  }

  int Digits() const { return n_; }

 private:
  int n_;
  int shift_;
  uint32_t vn_[kMaxDigits];
};

// r = a * b mod n; a and b are already reduced.
void MulMod(const Num& a, const Num& b, const Modulus& n, Num& r) {
  uint32_t prod[2 * kMaxDigits];
  int m = a.len + b.len;
  if (m == 0) {
    std::memset(&r, 0, sizeof(r));
    return;
  }
  std::memset(prod, 0, sizeof(uint32_t) * m);
  for (int i = 0; i < a.len; ++i) {
    uint64_t carry = 0;
    for (int j = 0; j < b.len; ++j) {
      // Cannot overflow: (2^32 - 1)^2 + 2(2^32 - 1) is exactly 2^64 - 1.
      uint64_t t = uint64_t(a.d[i]) * b.d[j] + prod[i + j] + carry;
      prod[i + j] = uint32_t(t);
      carry = t >> 32;
    }
    prod[i + b.len] = uint32_t(carry);
  }
  n.Reduce(prod, m, r);
}

// r = base^exp mod n, scanning the exponent from its top bit.
void ModExp(const Num& base, const uint8_t* exp, uint32_t expLen, const Modulus& n, Num& r) {
  std::memset(&r, 0, sizeof(r));
  r.d[0] = 1;
  r.len = 1;
  // 1 mod 1 is 0.
  if (n.Digits() == 1) {
    uint32_t one = 1;
    n.Reduce(&one, 1, r);
  }
  // Leading zero bits are skipped, as squaring 1 is wasted work. Exponent 5 (binary 101) takes r
  // through base, base^2, base^4 and base^5. A zero exponent leaves 1 mod n.
  bool started = false;
  Num t;
  for (uint32_t i = 0; i < expLen; ++i) {
    for (int bit = 7; bit >= 0; --bit) {
      if (started) {
        MulMod(r, r, n, t);
        r = t;
      }
      if ((exp[i] >> bit) & 1) {
        MulMod(r, base, n, t);
        r = t;
        started = true;
      }
    }
  }
}

// Returns 0 on success. outLen holds the capacity of out on entry and the payload size afterwards.
uint32_t PublicDecrypt(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                       const RsaPublicKey& key, uint32_t maxBytes) {
  if (key.record == nullptr || key.size < 4) return RSA_ERR_BAD_DATA;
  const uint32_t width = key.FieldWidth();
  const uint32_t k = (key.Bits() + 7) / 8;
  if (k == 0 || k > width || k > maxBytes || width > 512) return RSA_ERR_BAD_DATA;
  if (inLen > k) return RSA_ERR_BAD_LENGTH;

  Num m, n;
  FromBytes(m, in, inLen);
  FromBytes(n, key.Modulus(), width);
  if (n.len == 0 || n.len > int((k + 3) / 4) || Compare(m, n) >= 0) return RSA_ERR_BAD_DATA;

  Modulus mod(n);
  Num c;
  ModExp(m, key.Exponent(), width, mod, c);

  uint8_t block[512];
  ToBytes(c, block, k);
  // The block must read 00 01, a run of FF bytes, 00, then the payload.
  if (k < 2 || block[0] != 0x00 || block[1] != 0x01) return RSA_ERR_BAD_DATA;
  uint32_t pos = 2;
  while (pos < k - 1 && block[pos] == 0xFF) ++pos;
  if (block[pos] != 0x00) return RSA_ERR_BAD_DATA;
  const uint32_t payload = k - pos - 1;
  if (payload > *outLen) return RSA_ERR_BAD_LENGTH;
  *outLen = payload;
  // Demands at least eight FF bytes: with k = 128 the payload may be at most 117 bytes.
  if (payload + 11 > k) return RSA_ERR_BAD_DATA;
  std::memcpy(out, block + pos + 1, payload);
  return 0;
}

}  // namespace

// The 128 is an upper limit in bytes, so shorter keys are accepted too.
uint32_t RsaPublicDecrypt1024(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                              const RsaPublicKey& key) {
  return PublicDecrypt(out, outLen, in, inLen, key, 128);
}

uint32_t RsaPublicDecrypt4096(uint8_t* out, uint32_t* outLen, const uint8_t* in, uint32_t inLen,
                              const RsaPublicKey& key) {
  return PublicDecrypt(out, outLen, in, inLen, key, 512);
}

// Raw exponentiation without padding checks; all four buffers are width bytes, and result is
// untouched on failure.
bool RsaModExp(const uint8_t* base, const uint8_t* exp, const uint8_t* mod, uint32_t width, uint8_t* result) {
  if (width == 0 || width > 512) return false;
  Num b, n;
  FromBytes(b, base, width);
  FromBytes(n, mod, width);
  if (n.len == 0 || Compare(b, n) >= 0) return false;
  Modulus m(n);
  Num r;
  ModExp(b, exp, width, m, r);
  ToBytes(r, result, width);
  return true;
}
