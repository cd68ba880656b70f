// The process-wide state of the machine identity and the machine it asks, gathered in one object so
// that the setup runs it on the real machine and the tests on recorded answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "machineid/os_version_check.h"
#include "util/machine_seam.h"

namespace machineid {

// A processor text computed once per process, under its own lock.
struct CpuTextCache {
  explicit CpuTextCache(Lockable& l) : lock(l) {}
  Lockable& lock;
  char text[128] = {};  // empty until the first successful read; at most 127 characters
};

class MachineIdEnv {
 public:
  MachineIdEnv(MachineSeam& seam, Lockable& cpuTextMLock, Lockable& cpuTextM2Lock)
      : seam(seam), cpuTextM(cpuTextMLock), cpuTextM2(cpuTextM2Lock) {}
  MachineIdEnv(const MachineIdEnv&) = delete;
  MachineIdEnv& operator=(const MachineIdEnv&) = delete;

  MachineSeam& seam;
  CpuTextCache cpuTextM;   // "%s:%08x" of m
  CpuTextCache cpuTextM2;  // "%s,%x,%s" of m2

  // The true Windows version, asked once. Any thread may call: one thread builds the record, the
  // others sleep 1 ms at a time until it is published.
  const COSVersionCheck& OsVersion();

 private:
  std::atomic<COSVersionCheck*> osPublished_{nullptr};
  std::atomic<int> osSpin_{0};  // 0 none, 1 being built, 2 built
  std::unique_ptr<COSVersionCheck> osInstance_;
};

}  // namespace machineid
