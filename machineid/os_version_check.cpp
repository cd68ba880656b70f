#include "machineid/os_version_check.h"

#include "machineid/machine_env.h"
#include "util/self_protection.h"

namespace machineid {

COSVersionCheck::COSVersionCheck(MachineSeam& seam) { QueryTrueOsVersion(seam, &version_); }

int COSVersionCheck::QueryTrueOsVersion(MachineSeam& seam, OsVersionRecord* out) {
  *out = OsVersionRecord();
  fromFile_ = 0;
  seam.QueryVersionEx(out);
  // A 32-bit process on 64-bit XP or Server 2003: the reported version stands.
  if (out->major == 5 && IsWow64(seam)) return 1;

  OsVersionRecord rtl;
  if (seam.RtlGetVersion(&rtl) && VersionMeasure(rtl) > VersionMeasure(*out)) *out = rtl;

  std::wstring windowsDir;
  const std::uint32_t length = seam.SystemWindowsDirectory(&windowsDir);
  if (length == 0 || length > 259 || windowsDir.empty()) return 1;
  std::wstring kernel = windowsDir;
  if (kernel.back() != L'\\') kernel += L'\\';
  // SysNative reaches the real System32 from a redirected 32-bit process.
  kernel += IsWow64(seam) ? L"SysNative\\ntoskrnl.exe" : L"System32\\ntoskrnl.exe";

  std::uint64_t productVersion = 0;
  if (!seam.FileProductVersion(kernel, &productVersion)) return 1;
  OsVersionRecord file;
  file.major = static_cast<std::uint32_t>(productVersion >> 48) & 0xFFFF;
  file.minor = static_cast<std::uint32_t>(productVersion >> 32) & 0xFFFF;
  file.build = static_cast<std::uint32_t>(productVersion >> 16) & 0xFFFF;
  if (VersionMeasure(file) > VersionMeasure(*out)) {
    out->major = file.major;
    out->minor = file.minor;
    out->build = file.build;
    fromFile_ = 1;
  }
  return 1;
}

const COSVersionCheck& MachineIdEnv::OsVersion() {
  if (COSVersionCheck* published = osPublished_.load(std::memory_order_acquire)) return *published;
  int expected = 0;
  if (osSpin_.compare_exchange_strong(expected, 1, std::memory_order_acq_rel)) {
    osInstance_.reset(new COSVersionCheck(seam));
    osSpin_.store(2, std::memory_order_release);
  } else {
    while (osSpin_.load(std::memory_order_acquire) != 2) seam.Sleep(1);
  }
  osPublished_.store(osInstance_.get(), std::memory_order_release);
  return *osInstance_;
}

bool IsTrueOsVistaOrLater(MachineIdEnv& env) { return env.OsVersion().version().major >= 6; }

bool IsProcessElevated(MachineIdEnv& env, bool* elevated) {
  if (!IsTrueOsVistaOrLater(env)) {
    if (elevated) *elevated = true;
    return true;
  }
  std::uint32_t value = 0;
  if (!env.seam.TokenElevation(&value)) return false;
  if (elevated) *elevated = value != 0;
  return true;
}

std::uint32_t QuerySelfProtection(MachineSeam& seam, std::uint32_t processId, int defaultAnswer) {
  const std::uint32_t fallback = defaultAnswer != 0 ? 1 : 0;
  std::uint32_t answer = 0;
  std::uint32_t returned = 0;
  // A reply shorter than the u32 is no answer.
  if (!QuerySelfProtectionDriver(seam, processId, &answer, &returned) || returned < sizeof answer)
    return fallback;
  return answer;
}

}  // namespace machineid
