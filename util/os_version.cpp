#include "util/os_version.h"

OsVersionClass ClassifyWindowsVersion(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t build) {
  constexpr OsVersionClass kUnknown{0, L""};
  constexpr OsVersionClass kWin10{OS_CODE_WIN10, L"Windows 10"};
  constexpr OsVersionClass kWin11{OS_CODE_WIN11, L"Windows 11"};
  // Windows 11 still reports 10.0; only its build tells it apart.
  constexpr uint32_t kFirstWin11Build = 21996;

  switch (platformId) {
    case 0:
      return {OS_CODE_WIN32S, L"Windows 3.2"};
    case 1:
      if (major != 4) return kUnknown;
      if (minor == 0 || minor == 10) return {OS_CODE_WIN9X, L"Windows 9x"};
      if (minor == 90) return {OS_CODE_WINME, L"Windows ME"};
      return kUnknown;
    case 2:
      break;
    default:
      return kUnknown;
  }
  if (major <= 4) return {OS_CODE_WINNT, L"Windows NT"};
  if (major == 5) {
    switch (minor) {
      case 0:
        return {OS_CODE_WIN2000, L"Windows 2000"};
      case 1:
        return {OS_CODE_WINXP, L"Windows XP"};
      case 2:
        return {OS_CODE_WIN2003, L"Windows 2003"};
      default:
        return kUnknown;
    }
  }
  if (major == 6) {
    switch (minor) {
      case 0:
        return {OS_CODE_VISTA, L"Windows Vista"};
      case 1:
        return {OS_CODE_WIN7, L"Windows 7"};
      case 2:
        return {OS_CODE_WIN8, L"Windows 8"};
      case 3:
        return {OS_CODE_WIN81, L"Windows 8.1"};
      case 4:  // the Windows 10 technical previews
        return (build == 9841 || build == 9860 || build == 9879) ? kWin10 : kUnknown;
      default:
        return kUnknown;
    }
  }
  if (major == 10) {
    if (build >= kFirstWin11Build) return kWin11;
    return minor == 0 ? kWin10 : kUnknown;
  }
  if (major >= 11) return kWin11;
  return kUnknown;
}

bool IsArchitecture64Bit(uint16_t processorArchitecture) {
  return processorArchitecture == 9 || processorArchitecture == 6;
}
