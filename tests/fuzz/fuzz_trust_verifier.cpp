// The whole verifier on arbitrary files, with and without a caller's request. The fuzz tree trusts
// the keys its seeds are signed with, so inputs reach every verdict. With ONDREL_FUZZ_VERDICTS set in
// the environment each input's verdict is printed ("verdict N", -1 when none was reached), which a seed
// replay checks.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "tests/common/memory_platform.h"
#include "trust/builtin_keys.h"
#include "trust/signature_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool printVerdicts = std::getenv("ONDREL_FUZZ_VERDICTS") != nullptr;
  std::vector<uint8_t> bytes(data, data + size);
  {
    MemoryPlatform io(bytes);
    io.authorization = AUTH_VALID;
    int32_t result = -1;
    const bool reached = CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys());
    if (printVerdicts) std::fprintf(stderr, "verdict %d\n", reached ? int(result) : -1);
  }
  {
    MemoryPlatform io(bytes);
    std::vector<uint8_t> buffer(size % 3 == 0 ? 64 : VERIFY_CERT_BUFFER_SIZE);
    VerifyRequest req = {};
    req.buffer = buffer.data();
    req.capacity = uint32_t(buffer.size());
    int32_t result = 0;
    CheckFileSignature(io, &result, &req, true, BuiltinVerifierKeys());
    CheckFileSignature(io, nullptr, &req, true, BuiltinVerifierKeys());
  }
  return 0;
}
