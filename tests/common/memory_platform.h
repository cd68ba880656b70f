// A verifier host over bytes in memory, for the platform-neutral tests and the fuzz targets.
#pragma once

#include <cstring>
#include <vector>

#include "trust/verifier_platform.h"
#include "trust/verify_types.h"

// Serves reads from a byte vector and records what its user does, so a test can set the public
// fields, run code against the host and look at the counters afterwards. Out-of-memory and system
// errors share one counter.
class MemoryPlatform : public VerifierPlatform {
 public:
  explicit MemoryPlatform(std::vector<uint8_t> bytes = {}) : data(std::move(bytes)) {}

  bool QuerySize(uint64_t* size) override {
    *size = data.size();
    return true;
  }
  bool ReadAt(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) override {
    ++reads;
    if (offset >= data.size()) {
      *got = 0;
      return true;
    }
    // Cannot wrap, since offset is below the size here. With 10 bytes, offset 8 and len 4, n is 2
    // and so is *got.
    uint64_t n = data.size() - offset;
    *got = n < len ? uint32_t(n) : len;
    std::memcpy(buffer, data.data() + offset, *got);
    return true;
  }
  void RecordLibraryError(uint32_t code) override { lastLibraryError = code; }
  void RecordSystemError() override { ++systemErrors; }
  void RecordOutOfMemory() override { ++systemErrors; }
  uint64_t NowFileTime() override { return now; }
  int32_t CheckMachineAuthorization(const RsaPublicKey&) override {
    ++authChecks;
    return authorization;
  }

  std::vector<uint8_t> data;
  uint32_t lastLibraryError = 0;
  int systemErrors = 0;
  int reads = 0;
  int authChecks = 0;
  uint64_t now = 133000000000000000ull;  // 2022
  int32_t authorization = AUTH_NONE;
};
