// The custom certificate parser on arbitrary bytes: every pointer it hands out lies inside the input.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "trust/signature_verifier.h"

static void Inside(const void* p, size_t len, const uint8_t* begin, size_t size) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  if (b < begin || b + len > begin + size) abort();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> copy(data, data + size);  // exact-size heap block for ASan
  VerifyInfo info;
  const uint8_t* sig = nullptr;
  const uint8_t* tail = nullptr;
  uint32_t sigLen = 0, tailLen = 0;
  if (!ParseCustomCertificate(copy.data(), uint32_t(copy.size()), &info, &sig, &sigLen, &tail, &tailLen))
    return 0;
  Inside(sig, sigLen, copy.data(), copy.size());
  Inside(tail, tailLen, copy.data(), copy.size());
  for (const wchar_t* t : {info.text4, info.text5, info.text6, info.text7})
    if (t) Inside(t, 2, copy.data(), copy.size());
  return 0;
}
