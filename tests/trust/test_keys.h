// The tree's throwaway test keys (made by sign_pe.py keys at configure time), for tests that sign.
#pragma once

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <openssl/bn.h>

// Paths of the build tree as this process sees them (Wine maps the Unix root to drive Z:).
inline std::string HostPath(const std::string& unixPath) {
#ifdef _WIN32
  std::string p = "Z:" + unixPath;
  for (char& c : p)
    if (c == '/') c = '\\';
  return p;
#else
  return unixPath;
#endif
}

// A key pair: the public record of the verifier and the private operation on a crafted block.
class TestKeyPair {
 public:
  TestKeyPair(const char* role, uint32_t width) {
    std::ifstream f(HostPath(std::string(TRUST_KEYS_UNIX) + "/" + role + ".key.txt"));
    std::string n, d;
    f >> n >> d;
    BN_hex2bn(&n_, n.c_str());
    BN_hex2bn(&d_, d.c_str());
    k_ = uint32_t(BN_num_bytes(n_));
    const int bits = BN_num_bits(n_);
    record_.assign(2 + 2 * width, 0);
    record_[0] = uint8_t(bits);
    record_[1] = uint8_t(bits >> 8);
    BN_bn2binpad(n_, record_.data() + 2, int(width));
    record_[2 + 2 * width - 3] = 0x01;  // exponent 65537
    record_[2 + 2 * width - 1] = 0x01;
  }
  ~TestKeyPair() {
    BN_free(n_);
    BN_free(d_);
  }
  TestKeyPair(const TestKeyPair&) = delete;
  TestKeyPair& operator=(const TestKeyPair&) = delete;

  bool Loaded() const { return n_ != nullptr && d_ != nullptr; }
  uint32_t ModulusBytes() const { return k_; }
  const std::vector<uint8_t>& Record() const { return record_; }

  std::vector<uint8_t> PrivateOperation(const std::vector<uint8_t>& block) const {
    BN_CTX* ctx = BN_CTX_new();
    BIGNUM* m = BN_bin2bn(block.data(), int(block.size()), nullptr);
    BIGNUM* s = BN_new();
    BN_mod_exp(s, m, d_, n_, ctx);
    std::vector<uint8_t> out(k_);
    BN_bn2binpad(s, out.data(), int(k_));
    BN_free(m);
    BN_free(s);
    BN_CTX_free(ctx);
    return out;
  }

  // PKCS #1 type-1 signature of a payload.
  std::vector<uint8_t> Sign(const std::vector<uint8_t>& payload) const {
    std::vector<uint8_t> block(k_, 0xFF);
    block[0] = 0;
    block[1] = 1;
    block[k_ - payload.size() - 1] = 0;
    std::copy(payload.begin(), payload.end(), block.end() - payload.size());
    return PrivateOperation(block);
  }

 private:
  BIGNUM* n_ = nullptr;
  BIGNUM* d_ = nullptr;
  uint32_t k_ = 0;
  std::vector<uint8_t> record_;
};
