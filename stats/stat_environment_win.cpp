// The values every statistics request carries, gathered from the machine once per process.
#include <windows.h>

#include <string>

#include "machineid/machine_id.h"
#include "stats/env_probes.h"
#include "stats/stat_transport.h"
#include "util/product_state_win.h"
#include "util/system_info_win.h"

namespace {

// Each cache is filled on a call that finds it empty, so an identifier that could not be made is
// asked for again by the next call.
std::wstring& CachedM() {
  static std::wstring value;
  return value;
}
std::wstring& CachedM2() {
  static std::wstring value;
  return value;
}

}  // namespace

std::wstring GetCachedMachineIdM() {
  std::wstring& cache = CachedM();
  if (cache.empty()) {
    wchar_t buffer[kMachineIdMBufferChars + 1] = {};
    GetMachineIdM(buffer, kMachineIdMBufferChars);
    buffer[kMachineIdMBufferChars] = L'\0';
    cache = buffer;
  }
  return cache;
}

std::wstring GetCachedMachineIdM2() {
  std::wstring& cache = CachedM2();
  if (cache.empty()) {
    wchar_t buffer[kMachineIdM2BufferChars] = {};
    GetMachineIdM2(buffer, kMachineIdM2BufferChars);
    buffer[kMachineIdM2BufferChars - 1] = L'\0';
    cache = buffer;
  }
  return cache;
}

void CollectStatContext(StatContext& context) {
  ProbeSystem& sys = RealProbeSystem();
  context.m = GetCachedMachineIdM();
  context.m2 = GetCachedMachineIdM2();
  context.pa = IsOs64Bit() ? L"x64" : L"x86";

  OSVERSIONINFOEXW version = {};
  version.dwOSVersionInfoSize = sizeof(version);
  GetOsVersionInfo(&version);
  context.sysver = std::to_wstring(version.dwMajorVersion) + L"." + std::to_wstring(version.dwMinorVersion) +
                   L"." + std::to_wstring(version.dwBuildNumber);

  context.com = CompetingProducts(sys);
  context.s1 = SuiteFlag(sys, GetSuiteDir());
  context.s2 = GetBrowserState(sys) == 1 ? L"1" : L"0";
  ProcessNameList processes;
  context.nb = IsInternetCafe(sys, processes) != 0 ? L"1" : L"0";
  context.qd = GetNewChannel();
  context.oqd = GetChannel();
  context.soft = kStatSoftId;
  context.ver = GetSetupVersion();
}
