// The identity's own record of the true Windows version, the elevation test and the question to the
// maker's self-protection driver.
#pragma once

#include <cstdint>

#include "util/machine_seam.h"

namespace machineid {

// The machine seam (util/machine_seam.h, util/device_codes.h) speaks the identity's own language.
using namespace machine;

// major * 10 + minor: Windows XP 51, Windows 8.1 63, Windows 10 100.
inline std::uint32_t VersionMeasure(const OsVersionRecord& v) { return v.major * 10 + v.minor; }

class COSVersionCheck {
 public:
  // Asks the version sources at once.
  explicit COSVersionCheck(MachineSeam& seam);
  virtual ~COSVersionCheck() = default;

  // Windows' own answer as the floor, raised by RtlGetVersion and then by the kernel file's product
  // version whenever a source has the larger measure. Sets fromFile. Always 1.
  int QueryTrueOsVersion(MachineSeam& seam, OsVersionRecord* out);
  static bool IsWow64(MachineSeam& seam) { return seam.IsWow64Process(); }

  const OsVersionRecord& version() const { return version_; }
  // -1 before the query, 1 when the kernel file decided the numbers, else 0.
  int fromFile() const { return fromFile_; }

 private:
  int fromFile_ = -1;
  OsVersionRecord version_;
};

class MachineIdEnv;

bool IsTrueOsVistaOrLater(MachineIdEnv& env);
// True when the answer could be given; before Vista always elevated, without opening the token.
// elevated (may be null) is left as it was when the token cannot be read.
bool IsProcessElevated(MachineIdEnv& env, bool* elevated);
// The driver's u32 for the process, or the default normalised to 0 or 1 when it does not answer.
std::uint32_t QuerySelfProtection(MachineSeam& seam, std::uint32_t processId, int defaultAnswer);

}  // namespace machineid
