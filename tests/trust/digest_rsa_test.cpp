// Digests against the published vectors, fed in pieces; the RSA public operation's result codes
// and length rules; our modular exponentiation against libcrypto's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <openssl/bn.h>
#include <openssl/rand.h>

#ifndef _WIN32
#include <unistd.h>
#endif

#include "trust/digest.h"
#include "trust/rsa.h"
#include "tests/trust/test_keys.h"

namespace {

// Checks the MD5 and SHA-256 code, the RSA public operation and the modular exponentiation beneath
// such operations against known answers and OpenSSL. For RSA, Block lays out a padded block,
// TestKey signs it with a private key the tree owns, and RsaPublicDecrypt1024 or
// RsaPublicDecrypt4096 must give back the payload or a set error code. The exponentiation test
// hands the same random operands to RsaModExp and to libcrypto. Results are compared as hex text
// where a readable mismatch helps.
std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}

struct Vector {
  std::string message;
  const char* md5;
  const char* sha256;
};

// FinalResetsContexts takes the "abc" entry by its index 2, so new entries belong at the end. The
// 56-byte message pushes the padding into a second block, and the 80 digits are longer than one
// block.
const Vector kVectors[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"a", "0cc175b9c0f1b6a831c399e269772661",
     "ca978112ca1bbdcafac231b39a23dc4da786eff8147c4e72b9807785afee48bb"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0",
     "f7846f55cf23e14eebeab5b4e1550cad5b509e3348fbc4efa3a1413d393cb650"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b",
     "71c480df93d6ae2f1efad1447c66c9525e316218cf51fc8d9ed832f2daf18b73"},
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "8215ef0796a20bcaaae116d3876c664a",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a", "f371bc4a311f2b009eef952dd83ca80e2b60026c8e935592d0f9c308453c813e"},
};

// Feeds the message through update calls of the given piece size (0: one call), with empty updates
// between pieces.
template <typename Ctx, typename Update>
void Feed(Ctx* ctx, const std::string& m, size_t piece, Update update) {
  // Handled apart because a step of 0 would keep the loop below from ending.
  if (piece == 0) {
    update(ctx, m.data(), uint32_t(m.size()));
    return;
  }
  for (size_t at = 0; at < m.size(); at += piece) {
    // The last piece may be short: 80 bytes in pieces of 63 go in as 63 and 17.
    update(ctx, m.data() + at, uint32_t(std::min(piece, m.size() - at)));
    // An empty update must leave the digest as it was.
    update(ctx, m.data(), 0);
  }
}

TEST(Digests, PublishedVectorsInAnyPieces) {
  for (const Vector& v : kVectors) {
    // Both digests work on 64-byte blocks, so 63 and 65 make the pieces fall just short of a block
    // and just past it.
    for (size_t piece : {size_t(0), size_t(1), size_t(3), size_t(63), size_t(65)}) {
      Md5DigestContext md5;
      Md5DigestInit(&md5);
      Feed(&md5, v.message, piece, Md5DigestUpdate);
      uint8_t d16[16];
      Md5DigestFinal(d16, &md5);
      EXPECT_EQ(Hex(d16, 16), v.md5) << v.message << " piece " << piece;

      Sha256DigestContext sha;
      Sha256DigestInit(&sha);
      Feed(&sha, v.message, piece, Sha256DigestUpdate);
      uint8_t d32[32];
      // The SHA-256 call takes the context first, while the MD5 call takes the output first.
      Sha256DigestFinal(&sha, d32);
      EXPECT_EQ(Hex(d32, 32), v.sha256) << v.message << " piece " << piece;
    }
  }
}

TEST(Digests, PaddingBoundariesAgreeAcrossPieces) {
  // Padding adds one byte and an 8-byte length. 55 bytes just fit one block (55 + 1 + 8 = 64) and
  // 56 need a second; 119 and 120 are the same edge one block later.
  for (size_t len : {55, 56, 63, 64, 119, 120}) {
    std::string m(len, 'x');
    Md5DigestContext a, b;
    Md5DigestInit(&a);
    Md5DigestInit(&b);
    Feed(&a, m, 0, Md5DigestUpdate);
    Feed(&b, m, 7, Md5DigestUpdate);
    uint8_t da[16], db[16], dc[16];
    Md5DigestFinal(da, &a);
    Md5DigestFinal(db, &b);
    Md5OfBuffer(m.data(), m.size(), dc);
    EXPECT_EQ(Hex(da, 16), Hex(db, 16)) << len;
    EXPECT_EQ(Hex(da, 16), Hex(dc, 16)) << len;
  }
}

TEST(Digests, FinalResetsContexts) {
  Md5DigestContext md5;
  Md5DigestInit(&md5);
  Md5DigestUpdate(&md5, "abc", 3);
  uint8_t d16[16];
  Md5DigestFinal(d16, &md5);
  Md5DigestContext zero;
  std::memset(&zero, 0, sizeof(zero));
  // After the final call the MD5 context is all zero bytes, which is not a starting state, so a
  // new message needs Md5DigestInit. The SHA-256 context below goes on without a new init.
  EXPECT_EQ(std::memcmp(&md5, &zero, sizeof(zero)), 0);

  Sha256DigestContext sha;
  Sha256DigestInit(&sha);
  Sha256DigestUpdate(&sha, "xyz", 3);
  uint8_t d32[32];
  Sha256DigestFinal(&sha, d32);
  Sha256DigestUpdate(&sha, "abc", 3);  // ready for a new message at once
  Sha256DigestFinal(&sha, d32);
  EXPECT_EQ(Hex(d32, 32), kVectors[2].sha256);
}

// Keys whose private half the test knows: the tree's throwaway test keys.
struct TestKey {
  // Must stay declared before record: members are built in the order of declaration, and record is
  // filled from pair.
  TestKeyPair pair;
  std::vector<uint8_t> record;

  TestKey(const char* role, uint32_t width) : pair(role, width), record(pair.Record()) {}
  RsaPublicKey Key() const { return {record.data(), uint32_t(record.size())}; }
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& block) const { return pair.PrivateOperation(block); }
};

// Lays out 00, the type, ffCount bytes of FF, a separator and the payload. With k = 128, a run of
// 109 and a payload of 16 that is 2 + 109 + 1 + 16 = 128 bytes. Parts that do not fit are cut off
// at k, and unused bytes stay zero. Without a separator, 0x5A takes its place. k must be at least
// 2.
std::vector<uint8_t> Block(uint32_t k, uint8_t type, uint32_t ffCount, bool separator, uint32_t payload) {
  std::vector<uint8_t> b(k, 0);
  b[1] = type;
  uint32_t at = 2;
  for (uint32_t i = 0; i < ffCount && at < k; ++i) b[at++] = 0xFF;
  if (at < k) b[at++] = separator ? 0x00 : 0x5A;
  for (uint32_t i = 0; i < payload && at < k; ++i) b[at++] = uint8_t(0xA0 + i);
  return b;
}

TEST(RsaPublicDecrypt, ResultCodesAndLengthSideEffects) {
  static TestKey key("certificate", 128);
  const uint32_t k = 128;
  struct Case {
    const char* name;
    std::vector<uint8_t> block;  // signed, unless raw is set
    bool raw;                    // the input as is
    uint32_t capacity;
    uint32_t expect;
    uint32_t expectLen;  // length argument afterwards
  };
  std::vector<uint8_t> tooLong(k + 1, 0);
  // The modulus starts 2 bytes into the key record.
  std::vector<uint8_t> modulus(key.record.begin() + 2, key.record.begin() + 2 + k);
  std::vector<uint8_t> above = modulus;
  above[k - 1] ^= 0x01;
  if (above < modulus) above[k - 1] ^= 0x03;
  // The length argument goes in as the capacity and can change even on failure. Eight FF bytes are
  // the shortest run accepted: with 7, the 118-byte payload is refused but the length has already
  // gone from 200 to 118; with 8, 117 bytes come back. A 17-byte payload for a capacity of 16
  // leaves the length at 16.
  const Case cases[] = {
      {"16-byte payload", Block(k, 1, k - 3 - 16, true, 16), false, 16, 0, 16},
      {"input longer than the modulus", tooLong, true, 16, RSA_ERR_BAD_LENGTH, 16},
      {"input equal to the modulus", modulus, true, 16, RSA_ERR_BAD_DATA, 16},
      {"input above the modulus", above, true, 16, RSA_ERR_BAD_DATA, 16},
      {"block type 2", Block(k, 2, k - 3 - 16, true, 16), false, 16, RSA_ERR_BAD_DATA, 16},
      {"7 bytes of 0xFF", Block(k, 1, 7, true, k - 10), false, 200, RSA_ERR_BAD_DATA, k - 10},
      {"8 bytes of 0xFF", Block(k, 1, 8, true, k - 11), false, 200, 0, k - 11},
      {"empty payload", Block(k, 1, k - 3, true, 0), false, 16, 0, 0},
      {"no separator after the run", Block(k, 1, k - 3 - 16, false, 16), false, 16, RSA_ERR_BAD_DATA, 16},
      {"last byte not a separator", Block(k, 1, k - 2, false, 0), false, 16, RSA_ERR_BAD_DATA, 16},
      {"payload above capacity", Block(k, 1, k - 3 - 17, true, 17), false, 16, RSA_ERR_BAD_LENGTH, 16},
  };
  for (const Case& c : cases) {
    // Raw inputs skip signing because they test the checks on the input number itself, before any
    // padding is looked at.
    std::vector<uint8_t> input = c.raw ? c.block : key.Sign(c.block);
    uint8_t out[256] = {};
    uint32_t len = c.capacity;
    EXPECT_EQ(RsaPublicDecrypt1024(out, &len, input.data(), uint32_t(input.size()), key.Key()), c.expect)
        << c.name;
    EXPECT_EQ(len, c.expectLen) << c.name;
    if (c.expect == 0 && !c.raw) {
      // The payload is the tail of the block, so its last len bytes are what must come back.
      EXPECT_EQ(std::memcmp(out, c.block.data() + k - len, len), 0) << c.name;
    }
  }
}

TEST(RsaPublicDecrypt, ShortInputHasLeadingZeros) {
  static TestKey key("certificate", 128);
  std::vector<uint8_t> sig = key.Sign(Block(128, 1, 128 - 3 - 16, true, 16));
  size_t zeros = 0;
  while (zeros < sig.size() && sig[zeros] == 0) ++zeros;
  // The same number with one more leading zero byte is longer than the modulus; without its
  // leading zero bytes it is still the same number.
  std::vector<uint8_t> padded(1, 0);
  // Makes 129 bytes with an unchanged value, so the refusal is about the length and not the
  // number.
  padded.insert(padded.end(), sig.begin(), sig.end());
  uint8_t out[16];
  uint32_t len = 16;
  EXPECT_EQ(RsaPublicDecrypt1024(out, &len, padded.data(), uint32_t(padded.size()), key.Key()),
            RSA_ERR_BAD_LENGTH);
  len = 16;
  // If the signature happens to have no leading zero byte, zeros is 0 and this is an ordinary
  // full-length call.
  EXPECT_EQ(RsaPublicDecrypt1024(out, &len, sig.data() + zeros, uint32_t(sig.size() - zeros), key.Key()), 0u);
}

TEST(RsaPublicDecrypt, FourThousandNinetySixBitTrailerPayload) {
  static TestKey key("trailer", 512);
  // The run is 462 bytes long: 2 + 462 + 1 + 47 = 512.
  std::vector<uint8_t> block = Block(512, 1, 512 - 3 - 47, true, 47);
  std::vector<uint8_t> sig = key.Sign(block);
  uint8_t out[47];
  uint32_t len = 47;
  ASSERT_EQ(RsaPublicDecrypt4096(out, &len, sig.data(), 512, key.Key()), 0u);
  EXPECT_EQ(len, 47u);
  EXPECT_EQ(std::memcmp(out, block.data() + 512 - 47, 47), 0);
  sig[100] ^= 1;
  // Set again before each call, since the operation writes to it.
  len = 47;
  EXPECT_NE(RsaPublicDecrypt4096(out, &len, sig.data(), 512, key.Key()), 0u);
  // A 4096-bit key is refused by the 1024-bit operation.
  len = 16;
  EXPECT_EQ(RsaPublicDecrypt1024(out, &len, sig.data(), 512, key.Key()), RSA_ERR_BAD_DATA);
}

#ifndef _WIN32
// Signatures made by OpenSSL's command line ("pkeyutl -sign": PKCS #1 type 1 over raw bytes) hold,
// and a flipped signature byte does not.
TEST(RsaPublicDecrypt, OpensslCommandLineSignaturesVerify) {
  static TestKey key("certificate", 128);
  // An array and not a pointer to a literal, because mkdtemp writes the chosen name over the X
  // characters.
  char dir[] = "/tmp/trust-openssl-XXXXXX";
  ASSERT_NE(mkdtemp(dir), nullptr);
  const std::string raw = std::string(dir) + "/digest.bin", sig = std::string(dir) + "/sig.bin";
  // These are the MD5 bytes of "abc" from the table above.
  const uint8_t digest[16] = {0x90, 0x01, 0x50, 0x98, 0x3c, 0xd2, 0x4f, 0xb0,
                              0xd6, 0x96, 0x3f, 0x7d, 0x28, 0xe1, 0x7f, 0x72};
  FILE* f = fopen(raw.c_str(), "wb");
  fwrite(digest, 1, 16, f);
  fclose(f);
  const std::string cmd = "openssl pkeyutl -sign -inkey " + std::string(TRUST_KEYS_UNIX) +
                          "/certificate.pem -in " + raw + " -out " + sig + " 2>/dev/null";
  // Needs the openssl program on the path and the key file in place. Its error output is thrown
  // away, so the failure message shows the command instead.
  ASSERT_EQ(system(cmd.c_str()), 0) << cmd;
  std::vector<uint8_t> s(128);
  f = fopen(sig.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(fread(s.data(), 1, 128, f), 128u);
  fclose(f);
  uint8_t out[16];
  uint32_t len = 16;
  ASSERT_EQ(RsaPublicDecrypt1024(out, &len, s.data(), 128, key.Key()), 0u);
  EXPECT_EQ(std::memcmp(out, digest, 16), 0);
  s[77] ^= 0x10;
  len = 16;
  EXPECT_NE(RsaPublicDecrypt1024(out, &len, s.data(), 128, key.Key()), 0u);
  remove(raw.c_str());
  remove(sig.c_str());
  // rmdir takes only an empty folder, so the two files go first.
  rmdir(dir);
}
#endif

// Our exponentiation against libcrypto's on random operands of every width, odd and even moduli,
// short and long exponents.
TEST(RsaModExp, AgreesWithLibcrypto) {
  BN_CTX* ctx = BN_CTX_new();
  // Widths 1, 5, 33 and 129 are not whole multiples of four bytes, which tests how a partly filled
  // top word is handled.
  for (uint32_t width : {1u, 4u, 5u, 8u, 16u, 33u, 128u, 129u, 256u, 512u}) {
    for (int round = 0; round < 12; ++round) {
      std::vector<uint8_t> mod(width), base(width), exp(width, 0), ours(width), theirs(width);
      RAND_bytes(mod.data(), int(width));
      RAND_bytes(base.data(), int(width));
      if (round % 3 == 0) mod[0] |= 0x80;  // full width
      // Comes after the line that sets the top bit, so in round 9, where both apply, the short
      // modulus wins. At width 1 it makes the modulus zero, and the round is skipped below.
      if (round % 4 == 1) mod[0] = 0;      // shorter modulus than field
      if (round % 2 == 0) {
        // The bytes are big-endian, so 01 00 01 at the end is 65537. A one-byte field has room
        // only for the exponent 1.
        exp[width - 1] = 0x01;
        if (width >= 3) exp[width - 3] = 0x01;  // 65537
      } else {
        // Fills at most the low 8 bytes, which keeps the exponentiation short even at a width of
        // 512.
        RAND_bytes(exp.data() + width - std::min(width, 8u), int(std::min(width, 8u)));
      }
      BIGNUM* n = BN_bin2bn(mod.data(), int(width), nullptr);
      BIGNUM* b = BN_bin2bn(base.data(), int(width), nullptr);
      BIGNUM* e = BN_bin2bn(exp.data(), int(width), nullptr);
      // Nothing can be reduced by a zero modulus, so such a round is dropped before the division.
      if (BN_is_zero(n)) {
        BN_free(n);
        BN_free(b);
        BN_free(e);
        continue;
      }
      // The reduced base is written back, so both sides start from the same number below the
      // modulus; larger bases are not tried here.
      BN_mod(b, b, n, ctx);
      BN_bn2binpad(b, base.data(), int(width));
      BIGNUM* r = BN_new();
      BN_mod_exp(r, b, e, n, ctx);
      // Pads with leading zeros to the full width, which a byte-for-byte comparison needs when the
      // result is short.
      BN_bn2binpad(r, theirs.data(), int(width));
      ASSERT_TRUE(RsaModExp(base.data(), exp.data(), mod.data(), width, ours.data())) << width;
      EXPECT_EQ(Hex(ours.data(), width), Hex(theirs.data(), width))
          << "width " << width << " round " << round;
      for (BIGNUM* x : {n, b, e, r}) BN_free(x);
    }
  }
  BN_CTX_free(ctx);
}

}  // namespace
