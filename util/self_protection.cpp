#include "util/self_protection.h"

#include "util/device_codes.h"

namespace machine {

bool QuerySelfProtectionDriver(MachineSeam& seam, std::uint32_t processId, std::uint32_t* answer,
                               std::uint32_t* returned) {
  *answer = 0;
  *returned = 0;
  SeamDevice driver(seam,
                    seam.OpenDevice(kSelfProtectionDevice, kFileReadAttributes, kShareRead | kShareWrite));
  if (!driver) return false;
  return seam.DeviceControl(driver.get(), IOCTL_SELFPROTECTION_QUERY, &processId, sizeof processId, answer,
                            sizeof *answer, returned);
}

}  // namespace machine
