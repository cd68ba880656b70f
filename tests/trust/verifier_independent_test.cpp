// The verifier against files made by a second, separately written signer (independent_sign.py):
// PE32 and PE32+, the header block of native images, certificate tables with other entries,
// and flips inside and outside each format's signed bytes.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "tests/common/memory_platform.h"
#include "trust/builtin_keys.h"
#include "trust/signature_verifier.h"

namespace {

// Runs CheckFileSignature over ready-made files and compares its answers with a table. Three
// answers are kept apart: the return value says whether the call worked, result carries the
// verdict, and the optional request receives the signature kind and a status. Files are loaded
// whole into a MemoryPlatform, which also supplies the authorization state and records the last
// error, so a case depends on its file, that state and the built-in keys.
std::vector<uint8_t> IndependentFixture(const std::string& name) {
  std::ifstream f(std::string(TRUST_INDEPENDENT_FIXTURES_UNIX) + "/" + name, std::ios::binary);
  // A file that cannot be opened fails the test here, but an empty vector is still returned and
  // the calling test goes on with it.
  EXPECT_TRUE(f.good()) << name;
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// The kind is expected for bad files as well: a signature that does not match is still reported
// under its own format.
struct Case {
  const char* file;
  int32_t result;
  uint32_t kind;
};

// The flipped files pin down what each format covers. Changing the security entry leaves a trailer
// signature valid, because that entry is hashed as zeros; a change after the resource directory
// leaves a resource signature valid, because its hash stops there. The header block is exempt for
// INIT but not for INITX.
TEST(VerifierIndependent, VerdictAndKindOfEachFile) {
  const Case cases[] = {
      {"trailer_pe32.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_pe32_stamp_flip.dll", VERIFY_BAD, SIGKIND_TRAILER},
      {"trailer_pe32_security_flip.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_pe32plus.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_pe32plus_stamp_flip.dll", VERIFY_BAD, SIGKIND_TRAILER},
      {"trailer_pe32plus_security_flip.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_then_authenticode.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_init.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_init_block_flip.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_init_stub_flip.dll", VERIFY_BAD, SIGKIND_TRAILER},
      {"trailer_initx.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"trailer_initx_block_flip.dll", VERIFY_BAD, SIGKIND_TRAILER},
      {"trailer_init_pe32plus.dll", VERIFY_VALID, SIGKIND_TRAILER},
      {"cert_pe32.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2},
      {"cert_pe32_tail_flip.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2},
      {"cert_pe32_image_flip.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2},
      {"cert_pe32plus.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2},
      {"cert_pe32plus_tail_flip.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2},
      {"cert_pe32plus_image_flip.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2},
      {"cert_then_authenticode.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2},
      {"cert_then_authenticode_flip.dll", VERIFY_BAD, SIGKIND_CERT_CLASS2},
      {"cert_no_tail.dll", VERIFY_VALID, SIGKIND_CERT_CLASS2},
      {"resource_pe32.dll", VERIFY_VALID, SIGKIND_RESOURCE},
      {"resource_pe32_stub_flip.dll", VERIFY_BAD, SIGKIND_RESOURCE},
      {"resource_pe32_after_dir_flip.dll", VERIFY_VALID, SIGKIND_RESOURCE},
      {"resource_pe32plus.dll", VERIFY_VALID, SIGKIND_RESOURCE},
      {"resource_pe32plus_stub_flip.dll", VERIFY_BAD, SIGKIND_RESOURCE},
      {"resource_pe32plus_after_dir_flip.dll", VERIFY_VALID, SIGKIND_RESOURCE},
  };
  for (const Case& c : cases) {
    MemoryPlatform io(IndependentFixture(c.file));
    // The buffer is lent to the request through a pointer and a capacity, so it must outlive the
    // call.
    uint8_t buffer[VERIFY_CERT_BUFFER_SIZE];
    VerifyRequest req = {};
    req.buffer = buffer;
    req.capacity = sizeof(buffer);
    int32_t result = -7;
    EXPECT_TRUE(CheckFileSignature(io, &result, &req, false, BuiltinVerifierKeys())) << c.file;
    EXPECT_EQ(result, c.result) << c.file;
    EXPECT_EQ(req.info.kind, c.kind) << c.file;
    // The status stays OK for VERIFY_BAD too: the check ran to its end, and its outcome was a
    // mismatch.
    EXPECT_EQ(req.info.status, VERIFY_STATUS_OK) << c.file;
  }
}

// With authorization skipped, the certificate is valid even under AUTH_NONE. Otherwise the state
// decides, and an expired one turns the same file into VERIFY_UNTRUSTED, which is distinct from
// VERIFY_BAD.
TEST(VerifierIndependent, ClassOneCertificateUsesTheMachineBoundKey) {
  const struct {
    bool skipAuthorization;
    int32_t authorization;
    int32_t result;
  } cases[] = {
      {true, AUTH_NONE, VERIFY_VALID},
      {false, AUTH_VALID, VERIFY_VALID},
      {false, AUTH_EXPIRED, VERIFY_UNTRUSTED},
  };
  for (const auto& c : cases) {
    MemoryPlatform io(IndependentFixture("cert_class1.dll"));
    io.authorization = c.authorization;
    int32_t result = -7;
    // The request may be null when the caller wants the verdict alone.
    ASSERT_TRUE(CheckFileSignature(io, &result, nullptr, c.skipAuthorization, BuiltinVerifierKeys()));
    EXPECT_EQ(result, c.result) << c.skipAuthorization << " " << c.authorization;
  }
}

// A certificate that does not parse is a verdict (bad) of a call that succeeded, and the
// thread's error record says why.
TEST(VerifierIndependent, UnparsableCertificateIsBadWithAFormatRecord) {
  for (const char* file : {"cert_revision_0200.dll", "cert_text_without_nul.dll"}) {
    MemoryPlatform io(IndependentFixture(file));
    uint8_t buffer[VERIFY_CERT_BUFFER_SIZE];
    VerifyRequest req = {};
    req.buffer = buffer;
    req.capacity = sizeof(buffer);
    int32_t result = -7;
    EXPECT_TRUE(CheckFileSignature(io, &result, &req, false, BuiltinVerifierKeys())) << file;
    EXPECT_EQ(result, VERIFY_BAD) << file;
    // This separates the case from an ordinary mismatch, which gives the same VERIFY_BAD but
    // leaves the status OK.
    EXPECT_EQ(req.info.status, VERIFY_STATUS_FAILED) << file;
    EXPECT_EQ(io.lastLibraryError, uint32_t(VERIFY_ERR_FORMAT)) << file;
  }
}

}  // namespace
