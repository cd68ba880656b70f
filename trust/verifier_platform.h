// What the platform-neutral verifier needs from its host: positioned reads of the file under
// check, the per-thread error record, the clock and the machine authorization.
#pragma once

#include <cstdint>

struct RsaPublicKey;

class VerifierPlatform {
 public:
  virtual ~VerifierPlatform() = default;

  // Exact size of the file. On failure the host records the system error.
  virtual bool QuerySize(uint64_t* size) = 0;
  // Reads up to len bytes at offset; *got receives the count. False on a system failure (recorded).
  virtual bool ReadAt(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) = 0;

  virtual void RecordLibraryError(uint32_t code) = 0;
  // Records the current system error (the host's last error).
  virtual void RecordSystemError() = 0;
  // Records "out of memory" as a system error.
  virtual void RecordOutOfMemory() = 0;

  // Current time as a UTC FILETIME.
  virtual uint64_t NowFileTime() = 0;

  // Answer of the machine authorization record (MachineAuthorizationResult) under that key.
  virtual int32_t CheckMachineAuthorization(const RsaPublicKey& key) = 0;
};
