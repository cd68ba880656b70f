// Windows version classification: the version record and the rule that names a version structure.
#pragma once

#include <cstdint>
#include <string>

// One bit per Windows version; a later version has the larger code, so "at least Vista" is
// code >= OS_CODE_VISTA. 0 means unrecognised or not yet known.
enum OsVersionCode : uint32_t {
  OS_CODE_WIN32S = 0x1,
  OS_CODE_WIN9X = 0x8,
  OS_CODE_WINME = 0x20,
  OS_CODE_WINNT = 0x40,
  OS_CODE_WIN2000 = 0x80,
  OS_CODE_WINXP = 0x100,
  OS_CODE_WIN2003 = 0x200,
  OS_CODE_VISTA = 0x400,
  OS_CODE_WIN7 = 0x800,
  OS_CODE_WIN8 = 0x1000,
  OS_CODE_WIN81 = 0x2000,
  OS_CODE_WIN10 = 0x4000,
  OS_CODE_WIN11 = 0x10000,
};

// The process-wide Windows version record (see GetOsInfo in util/system_info_win.h).
struct OsInfo {
  std::wstring name;  // "Windows XP" ...; empty when unrecognised
  uint32_t code = 0;
  int32_t is64 = 0;
  uint16_t servicePackMajor = 0;
  int32_t filled = 0;
};

struct OsVersionClass {
  uint32_t code;
  const wchar_t* name;  // "" when unrecognised
};

// Names the version from the fields of a version structure (platform id 0 Win32s, 1 Windows 9x,
// 2 NT). Unknown combinations give code 0 and an empty name.
OsVersionClass ClassifyWindowsVersion(uint32_t platformId, uint32_t major, uint32_t minor, uint32_t build);

// True for the native processor architectures of a 64-bit Windows (AMD64 9, IA64 6).
bool IsArchitecture64Bit(uint16_t processorArchitecture);
