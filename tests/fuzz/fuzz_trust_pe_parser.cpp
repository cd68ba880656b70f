// The PE parser on arbitrary bytes: headers, certificate table, resource lookup, trailer slot and
// all three digest streams with the checksum.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/common/memory_platform.h"
#include "trust/pe_parser.h"

static bool Sink(void*, const uint8_t*, uint32_t) { return true; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryPlatform io(std::vector<uint8_t>(data, data + size));
  auto parser = PeImageParser::Create(io, true);
  if (!parser) return 0;
  uint16_t idx[PE_MAX_CERTIFICATES];
  uint32_t n = 0;
  if (parser->ListCertificates(CERT_TYPE_ANY, idx, PE_MAX_CERTIFICATES, &n)) {
    for (uint32_t i = 0; i < n && i < 4; ++i) {
      uint8_t header[8];
      parser->GetCertificateHeader(idx[i], header);
      uint8_t buf[512];
      uint32_t cap = sizeof(buf);
      if (parser->ReadCertificateByIndex(idx[i], buf, &cap)) parser->IsCertificatePaddingZero();
    }
  }
  uint8_t rec[664];
  uint64_t slot = 0;
  bool found = false;
  if (parser->ReadTrailerSlot(rec, &slot, &found) && found) {
    parser->SetTrailerSignatureOffset(slot + 144);
    parser->SetTrailerSignatureLength(512);
    parser->SetTrailerEnd(slot + 664);
    parser->GetTrailerDigestStream(&Sink, nullptr);
  }
  uint32_t stored = 0, computed = 0;
  parser->GetCertificateDigestStream(&Sink, nullptr, &stored, &computed);
  if (parser->GetResourceSignature()) parser->GetResourceDigestStream(&Sink, nullptr);
  return 0;
}
