// Feeds arbitrary bytes, taken as a mapped image, to the resource lookup: it must never read
// outside the image and any span it returns must lie inside it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "util/pe_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // An exact-size copy so that AddressSanitizer sees every read past the end.
  std::vector<uint8_t> image(data, data + size);
  ImageSizeFromHeaders(image.data(), image.size());
  PeResourceSpan span = {};
  bool invalid = false;
  if (FindImageResource(image.data(), image.size(), 16, 1, &span, &invalid)) {
    if (size_t(span.rva) + span.size > image.size() || invalid) abort();
    volatile uint8_t sink = 0;
    for (uint32_t i = 0; i < span.size; ++i) sink ^= image[span.rva + i];
  }
  return 0;
}
