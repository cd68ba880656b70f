// The one query of the maker's self-protection driver (util/device_codes.h), over the machine seam.
// Its callers read the answer with their own defaults: the base-library loader takes a missing
// driver as no vouching, the m2 policy as the answer 1.
#pragma once

#include <cstdint>

#include "util/machine_seam.h"

namespace machine {

// Opens the driver (FILE_READ_ATTRIBUTES, sharing read and write) and sends the process id. False
// when the driver cannot be opened or the request fails; otherwise *answer (preset to 0) and
// *returned hold what the driver wrote.
bool QuerySelfProtectionDriver(MachineSeam& seam, std::uint32_t processId, std::uint32_t* answer,
                               std::uint32_t* returned);

}  // namespace machine
