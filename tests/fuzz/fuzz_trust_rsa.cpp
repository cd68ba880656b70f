// Our modular exponentiation against libcrypto's, and the block-type-1 removal on arbitrary
// inputs. Input: one width byte, then modulus, base and exponent of that width.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <openssl/bn.h>

#include "trust/rsa.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t widths[] = {1, 2, 4, 7, 8, 16, 33, 64, 128};
  const uint32_t w = widths[data[0] % 9];
  if (size < 1 + 3 * size_t(w)) return 0;
  const uint8_t* mod = data + 1;
  const uint8_t* base = mod + w;
  const uint8_t* exp = base + w;
  std::vector<uint8_t> ours(w), theirs(w);
  const bool ok = RsaModExp(base, exp, mod, w, ours.data());

  BN_CTX* ctx = BN_CTX_new();
  BIGNUM* n = BN_bin2bn(mod, int(w), nullptr);
  BIGNUM* b = BN_bin2bn(base, int(w), nullptr);
  BIGNUM* e = BN_bin2bn(exp, int(w), nullptr);
  BIGNUM* r = BN_new();
  const bool valid = !BN_is_zero(n) && BN_cmp(b, n) < 0;
  if (ok != valid) abort();
  if (valid) {
    BN_mod_exp(r, b, e, n, ctx);
    BN_bn2binpad(r, theirs.data(), int(w));
    if (std::memcmp(ours.data(), theirs.data(), w) != 0) abort();
  }
  BN_free(n);
  BN_free(b);
  BN_free(e);
  BN_free(r);
  BN_CTX_free(ctx);

  // The padding removal never writes past the capacity, whatever the key record says.
  if (w == 128) {
    std::vector<uint8_t> record(2 + 256);
    record[0] = 0x00;
    record[1] = 0x04;
    std::memcpy(record.data() + 2, mod, 128);
    record[2 + 256 - 1] = 0x03;
    RsaPublicKey key{record.data(), uint32_t(record.size())};
    uint8_t out[16];
    uint32_t len = sizeof(out);
    RsaPublicDecrypt1024(out, &len, base, 128, key);
    if (len > sizeof(out)) abort();
  }
  return 0;
}
