// The verifier's flow over fixtures signed at build time with the test keys: every verdict, kind
// and status, the expiry rule, class-1 authorization, and files that cannot be judged.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "tests/common/memory_platform.h"
#include "trust/builtin_keys.h"
#include "trust/signature_verifier.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& sub, const std::string& name) {
  std::ifstream f(std::string(TRUST_FIXTURES_UNIX) + "/" + sub + "/" + name, std::ios::binary);
  EXPECT_TRUE(f.good()) << sub << "/" << name;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

struct Outcome {
  bool ok;
  int32_t result;
  uint32_t kind;
  uint32_t status;
};

Outcome Check(MemoryPlatform& io, VerifyRequest* req) {
  int32_t result = -7;
  bool ok = CheckFileSignature(io, &result, req, false, BuiltinVerifierKeys());
  return {ok, result, req->info.kind, req->info.status};
}

struct Case {
  const char* file;
  int32_t result;
  uint32_t kind;
  uint32_t status;
  bool realDllOnly;  // the generated image carries an empty resource-signature slot
};

const Case kCases[] = {
    {"unsigned.dll", VERIFY_UNTRUSTED, 0, VERIFY_STATUS_FAILED, true},
    {"trailer_valid.dll", VERIFY_VALID, SIGKIND_TRAILER, VERIFY_STATUS_OK},
    {"trailer_tampered.dll", VERIFY_BAD, SIGKIND_TRAILER, VERIFY_STATUS_OK},
    {"trailer_checksum_flip.dll", VERIFY_VALID, SIGKIND_TRAILER, VERIFY_STATUS_OK},
    {"trailer_authenticode.dll", VERIFY_VALID, SIGKIND_TRAILER, VERIFY_STATUS_OK},
    {"trailer_authenticode_flip.dll", VERIFY_VALID, SIGKIND_TRAILER, VERIFY_STATUS_OK},
    {"trailer_keyid2.dll", VERIFY_UNTRUSTED, 0, VERIFY_STATUS_FAILED, true},
    {"trailer_bad_with_cert.dll", VERIFY_BAD, SIGKIND_TRAILER, VERIFY_STATUS_OK},
    {"cert_valid.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_class3.dll", VERIFY_VALID, SIGKIND_CERT_CLASS3, VERIFY_STATUS_OK},
    {"cert_tampered.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_stale_checksum.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_expired.dll", VERIFY_EXPIRED, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_expiry_zero.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_all_tlvs.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_revision2.dll", VERIFY_BAD, 0, VERIFY_STATUS_FAILED},
    {"cert_text_unterminated.dll", VERIFY_BAD, 0, VERIFY_STATUS_FAILED},
    {"cert_text_odd.dll", VERIFY_BAD, 0, VERIFY_STATUS_FAILED},
    {"cert_tlv8_long.dll", VERIFY_BAD, 0, VERIFY_STATUS_FAILED},
    {"cert_padding_nonzero.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_second_in_table.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_two_first_valid.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_two_first_unsigned.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2, VERIFY_STATUS_OK},
    {"cert_class1.dll", VERIFY_UNTRUSTED, SIGKIND_CERT_CLASS1, VERIFY_STATUS_OK},
};

TEST(Verifier, VerdictKindAndStatusOfEachFixture) {
  for (const char* sub : {"synth", "wine"}) {
    for (const Case& c : kCases) {
      if (c.realDllOnly && std::string(sub) == "synth") continue;
      MemoryPlatform io(Fixture(sub, c.file));
      std::vector<uint8_t> buffer(VERIFY_CERT_BUFFER_SIZE);
      VerifyRequest req = {};
      req.buffer = buffer.data();
      req.capacity = uint32_t(buffer.size());
      Outcome o = Check(io, &req);
      EXPECT_TRUE(o.ok) << sub << "/" << c.file;
      EXPECT_EQ(o.result, c.result) << sub << "/" << c.file;
      EXPECT_EQ(o.kind, c.kind) << sub << "/" << c.file;
      EXPECT_EQ(o.status, c.status) << sub << "/" << c.file;
    }
  }
}

TEST(Verifier, ResourceSignatureCoversOnlyTheBytesBeforeTheResources) {
  const Case cases[] = {
      {"unsigned.dll", VERIFY_BAD, SIGKIND_RESOURCE, VERIFY_STATUS_OK},
      {"trailer_keyid2.dll", VERIFY_BAD, SIGKIND_RESOURCE, VERIFY_STATUS_OK},
      {"resource_valid.dll", VERIFY_VALID, SIGKIND_RESOURCE, VERIFY_STATUS_OK},
      {"resource_tampered.dll", VERIFY_BAD, SIGKIND_RESOURCE, VERIFY_STATUS_OK},
      {"resource_tail_flip.dll", VERIFY_VALID, SIGKIND_RESOURCE, VERIFY_STATUS_OK},
  };
  for (const Case& c : cases) {
    MemoryPlatform io(Fixture("synth", c.file));
    uint8_t buffer[VERIFY_CERT_BUFFER_SIZE];
    VerifyRequest req = {};
    req.buffer = buffer;
    req.capacity = sizeof(buffer);
    Outcome o = Check(io, &req);
    EXPECT_TRUE(o.ok) << c.file;
    EXPECT_EQ(o.result, c.result) << c.file;
    EXPECT_EQ(o.kind, c.kind) << c.file;
  }
}

TEST(Verifier, ClassOneNeedsAValidMachineAuthorization) {
  const struct {
    int32_t auth;
    int32_t result;
  } cases[] = {{AUTH_NONE, VERIFY_UNTRUSTED},
               {AUTH_BAD, VERIFY_UNTRUSTED},
               {AUTH_EXPIRED, VERIFY_UNTRUSTED},
               {AUTH_VALID, VERIFY_VALID}};
  for (const auto& c : cases) {
    MemoryPlatform io(Fixture("wine", "cert_class1.dll"));
    io.authorization = c.auth;
    int32_t result = -1;
    ASSERT_TRUE(CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys()));
    EXPECT_EQ(result, c.result) << c.auth;
    EXPECT_EQ(io.authChecks, 1);
  }
  MemoryPlatform io(Fixture("wine", "cert_class1.dll"));
  int32_t result = -1;
  ASSERT_TRUE(CheckFileSignature(io, &result, nullptr, true, BuiltinVerifierKeys()));
  EXPECT_EQ(result, VERIFY_VALID);
  EXPECT_EQ(io.authChecks, 0);
}

TEST(Verifier, ExpiryIsComparedWithTheClock) {
  MemoryPlatform io(Fixture("wine", "cert_expired.dll"));
  const uint64_t expiry = 130000000000000000ull;
  const struct {
    uint64_t now;
    int32_t result;
  } cases[] = {
      {expiry - 10000000, VERIFY_VALID}, {expiry, VERIFY_VALID}, {expiry + 10000000, VERIFY_EXPIRED}};
  for (const auto& c : cases) {
    io.now = c.now;
    int32_t result = -1;
    ASSERT_TRUE(CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys()));
    EXPECT_EQ(result, c.result) << c.now;
  }
  EXPECT_FALSE(IsTimeExpired(0, ~0ull));
}

TEST(Verifier, CertificateFieldsPointIntoTheCallersBuffer) {
  MemoryPlatform io(Fixture("wine", "cert_all_tlvs.dll"));
  std::vector<uint8_t> buffer(VERIFY_CERT_BUFFER_SIZE);
  VerifyRequest req = {};
  req.buffer = buffer.data();
  req.capacity = uint32_t(buffer.size());
  int32_t result = -1;
  ASSERT_TRUE(CheckFileSignature(io, &result, &req, false, BuiltinVerifierKeys()));
  ASSERT_NE(req.info.text4, nullptr);
  ASSERT_NE(req.info.text7, nullptr);
  const uint8_t* p = reinterpret_cast<const uint8_t*>(req.info.text5);
  EXPECT_TRUE(p > buffer.data() && p < buffer.data() + buffer.size());
  EXPECT_EQ(p[0], 'f');
  EXPECT_EQ(req.info.value8, 7u);
  EXPECT_EQ(req.sizeUsed % 8, 0u);
  EXPECT_GT(req.sizeUsed, 200u);
}

TEST(Verifier, FailuresThatReachNoVerdict) {
  std::vector<uint8_t> buffer(VERIFY_CERT_BUFFER_SIZE);
  {
    MemoryPlatform io(Fixture("wine", "cert_too_large.dll"));
    VerifyRequest req = {};
    req.buffer = buffer.data();
    req.capacity = uint32_t(buffer.size());
    int32_t result = -7;
    EXPECT_FALSE(CheckFileSignature(io, &result, &req, false, BuiltinVerifierKeys()));
    EXPECT_EQ(result, -7);
    EXPECT_EQ(req.info.status, VERIFY_STATUS_BUFFER_TOO_SMALL);
    EXPECT_EQ(req.sizeUsed, buffer.size());
    EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_BUFFER_TOO_SMALL);
  }
  {
    MemoryPlatform io(Fixture("wine", "cert_valid.dll"));
    VerifyRequest req = {};
    int32_t result = -7;
    EXPECT_FALSE(CheckFileSignature(io, &result, &req, false, BuiltinVerifierKeys()));
    EXPECT_EQ(req.info.status, VERIFY_STATUS_NO_BUFFER);
  }
  {
    MemoryPlatform io(std::vector<uint8_t>(4096, 'x'));
    int32_t result = -7;
    EXPECT_FALSE(CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys()));
    EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_FORMAT);
  }
}

TEST(Verifier, ShortOptionalHeaderWithoutSecurityEntryIsBad) {
  std::vector<uint8_t> d = Fixture("synth", "trailer_valid.dll");
  const uint32_t lfanew = d[0x3C] | (d[0x3D] << 8);
  // Shrink SizeOfOptionalHeader to 128 and move the section table up to its new real place.
  const size_t oldTable = lfanew + 24 + 224, newTable = lfanew + 24 + 128;
  std::copy(d.begin() + oldTable, d.begin() + oldTable + 80, d.begin() + newTable);
  d[lfanew + 20] = 128;
  MemoryPlatform io(d);
  int32_t result = -7;
  ASSERT_TRUE(CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys()));
  EXPECT_EQ(result, VERIFY_BAD);
}

// A file of more than 4 GiB: the bytes of an image, with zeros inserted before its last `tail`
// bytes so that they start at `tailAt`.
class GappedPlatform : public MemoryPlatform {
 public:
  GappedPlatform(std::vector<uint8_t> bytes, uint64_t tail, uint64_t tailAt)
      : MemoryPlatform(std::move(bytes)), head(data.size() - tail), tailAt(tailAt) {}
  bool QuerySize(uint64_t* size) override {
    *size = tailAt + (data.size() - head);
    return true;
  }
  bool ReadAt(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) override {
    ++reads;
    uint64_t size = 0;
    QuerySize(&size);
    *got = offset < size ? uint32_t(std::min<uint64_t>(len, size - offset)) : 0;
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < *got;) {
      const uint64_t at = offset + i;
      uint64_t run = 0;
      if (at < head) {
        run = std::min<uint64_t>(*got - i, head - at);
        std::memcpy(out + i, data.data() + at, size_t(run));
      } else if (at < tailAt) {
        run = std::min<uint64_t>(*got - i, tailAt - at);
        std::memset(out + i, 0, size_t(run));
      } else {
        run = *got - i;
        std::memcpy(out + i, data.data() + head + (at - tailAt), size_t(run));
      }
      i += uint32_t(run);
    }
    return true;
  }
  const uint64_t head, tailAt;
};

TEST(Verifier, TrailerBeyondTheFirst4GiBReachesNoVerdict) {
  const std::vector<uint8_t> image = Fixture("synth", "trailer_valid.dll");
  const uint64_t k4GiB = uint64_t(1) << 32;
  // The trailer slot ends one byte past 4 GiB, then exactly at it.
  {
    GappedPlatform io(image, TRAILER_SIZE, k4GiB - TRAILER_SIZE + 1);
    int32_t result = -7;
    EXPECT_FALSE(CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys()));
    EXPECT_EQ(result, -7);
    EXPECT_EQ(io.lastLibraryError, VERIFY_ERR_FORMAT);
    EXPECT_LT(io.reads, 100) << "nothing of the 4 GiB is digested";
  }
  {
    GappedPlatform io(image, TRAILER_SIZE, image.size() - TRAILER_SIZE);
    int32_t result = -7;
    ASSERT_TRUE(CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys()));
    EXPECT_EQ(result, VERIFY_VALID);
  }
}

}  // namespace
