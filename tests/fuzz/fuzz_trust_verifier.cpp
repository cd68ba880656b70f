// The whole verifier on arbitrary files, with and without a caller's request.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/trust/memory_platform.h"
#include "trust/builtin_keys.h"
#include "trust/signature_verifier.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> bytes(data, data + size);
    {
        MemoryPlatform io(bytes);
        io.authorization = AUTH_VALID;
        int32_t result = 0;
        CheckFileSignature(io, &result, nullptr, false, BuiltinVerifierKeys());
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
