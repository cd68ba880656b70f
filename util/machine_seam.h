// Everything the machine identity and the machine fingerprint ask of the machine, at the level of
// raw answers: CPUID registers, device opens and control requests, registry keys and values with
// their types, IP Helper's adapter records, NetBIOS answers, the Windows version sources, the
// process token, GUIDs and sleeping.
//
// The parsers, filters and policies of machineid/ and of trust/'s machine authorization are written
// against this interface only, so they run against recorded or made-up answers as well as against
// the real machine (machine_seam_win.cpp). The control codes and answer layouts are in
// device_codes.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace machine {

using DeviceHandle = std::uintptr_t;  // 0: no device
using RegKeyHandle = std::uintptr_t;  // 0: no key
constexpr RegKeyHandle kHklm = 1;     // HKEY_LOCAL_MACHINE as a parent key

// Access and sharing bits, with the values the Win32 functions take.
constexpr std::uint32_t kGenericRead = 0x80000000u;
constexpr std::uint32_t kGenericWrite = 0x40000000u;
constexpr std::uint32_t kFileReadAttributes = 0x80u;
constexpr std::uint32_t kShareRead = 1, kShareWrite = 2, kShareDelete = 4;
constexpr std::uint32_t kKeyQueryValue = 0x1, kKeySetValue = 0x2, kKeyEnumerateSubKeys = 0x8;
constexpr std::uint32_t kKeyRead = 0x20019;
constexpr std::uint32_t kKeyWow64_64 = 0x100, kKeyWow64_32 = 0x200;

// Registry value types and results.
constexpr std::uint32_t kRegSz = 1, kRegExpandSz = 2, kRegBinary = 3, kRegDword = 4;
constexpr long kErrorSuccess = 0, kErrorFileNotFound = 2, kErrorMoreData = 234;

struct CpuidRegs {
  std::uint32_t eax = 0, ebx = 0, ecx = 0, edx = 0;
};

// One IP Helper adapter record, the fields the identity reads. Texts end at their first NUL.
struct AdapterRecord {
  std::string adapterName;
  std::string description;
  std::uint32_t addressLength = 0;
  std::uint8_t address[8] = {};
  std::uint32_t type = 0;
};

// The parts of a Windows version record the identity uses.
struct OsVersionRecord {
  std::uint32_t major = 0, minor = 0, build = 0, platformId = 0;
  std::wstring servicePack;
  std::uint16_t servicePackMajor = 0, servicePackMinor = 0, suiteMask = 0;
  std::uint8_t productType = 0;
};

class MachineSeam {
 public:
  virtual ~MachineSeam() = default;

  // False when the processor cannot execute CPUID (the EFLAGS ID bit does not toggle).
  virtual bool HasCpuid() = 0;
  virtual CpuidRegs Cpuid(std::uint32_t leaf) = 0;

  // CreateFileW(path, access, share, OPEN_EXISTING); 0 when it fails.
  virtual DeviceHandle OpenDevice(const std::wstring& path, std::uint32_t access, std::uint32_t share) = 0;
  // DeviceIoControl; *returned receives the byte count the driver reported.
  virtual bool DeviceControl(DeviceHandle device, std::uint32_t code, const void* in, std::uint32_t inSize,
                             void* out, std::uint32_t outSize, std::uint32_t* returned) = 0;
  virtual void CloseDevice(DeviceHandle device) = 0;

  // RegOpenKeyExW / RegEnumKeyExW (names up to 260 characters) / RegQueryValueExW (size in and out,
  // kErrorMoreData when the value does not fit) / RegQueryValueExA (the same with ANSI text data) /
  // RegSetValueExW / RegCloseKey.
  virtual RegKeyHandle OpenKey(RegKeyHandle parent, const std::wstring& path, std::uint32_t access) = 0;
  virtual bool EnumSubKey(RegKeyHandle key, std::uint32_t index, std::wstring* name) = 0;
  virtual long QueryValue(RegKeyHandle key, const std::wstring& name, std::uint32_t* type, void* data,
                          std::uint32_t* size) = 0;
  virtual long QueryValueA(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                           std::uint32_t* size) = 0;
  virtual long SetValue(RegKeyHandle key, const std::wstring& name, std::uint32_t type, const void* data,
                        std::uint32_t size) = 0;
  virtual void CloseKey(RegKeyHandle key) = 0;

  // SHGetValueA / SHSetValueA under HKEY_LOCAL_MACHINE in the 32-bit view; setting creates the key.
  virtual long ShGetValueA(const std::string& subkey, const std::string& value, std::uint32_t* type,
                           void* data, std::uint32_t* size) = 0;
  virtual long ShSetValueA(const std::string& subkey, const std::string& value, std::uint32_t type,
                           const void* data, std::uint32_t size) = 0;

  // GetAdaptersInfo: 0 with the chain of records, else the Win32 error.
  virtual std::uint32_t GetAdaptersInfo(std::vector<AdapterRecord>* records) = 0;
  // Netbios() on an NCB holding command, LANA number, call name and the answer buffer; the
  // return code, NRC_SYSTEM (0x40) when Netapi32's entry point is not available.
  virtual std::uint8_t Netbios(std::uint8_t command, std::uint8_t lana, const char (&callName)[16],
                               std::uint8_t* buffer, std::uint16_t length) = 0;

  // Version sources: GetVersionExW, RtlGetVersion (false when ntdll lacks it), IsWow64Process
  // (false when missing or failing), GetSystemWindowsDirectoryW's text and its reported length, and
  // the product version of a file's version resource loaded as data.
  virtual bool QueryVersionEx(OsVersionRecord* out) = 0;
  virtual bool RtlGetVersion(OsVersionRecord* out) = 0;
  virtual bool IsWow64Process() = 0;
  virtual std::uint32_t SystemWindowsDirectory(std::wstring* out) = 0;
  virtual bool FileProductVersion(const std::wstring& path, std::uint64_t* version) = 0;

  // TokenElevation of the current process's token; false when it cannot be opened or read.
  virtual bool TokenElevation(std::uint32_t* elevated) = 0;
  virtual std::uint32_t CurrentProcessId() = 0;
  virtual bool CreateGuid(std::uint8_t (&bytes)[16]) = 0;
  virtual void Sleep(std::uint32_t milliseconds) = 0;

  // Conversions with the thread's ANSI code page.
  virtual std::wstring AnsiToWide(const std::string& text) = 0;
  virtual std::string WideToAnsi(const std::wstring& text) = 0;
};

// Owners of what the seam hands out.
class SeamDevice {
 public:
  SeamDevice(MachineSeam& seam, DeviceHandle handle) : seam_(seam), handle_(handle) {}
  ~SeamDevice() { reset(); }
  SeamDevice(const SeamDevice&) = delete;
  SeamDevice& operator=(const SeamDevice&) = delete;
  explicit operator bool() const { return handle_ != 0; }
  DeviceHandle get() const { return handle_; }
  void reset() {
    if (handle_ != 0) seam_.CloseDevice(handle_);
    handle_ = 0;
  }

 private:
  MachineSeam& seam_;
  DeviceHandle handle_;
};

class SeamKey {
 public:
  SeamKey(MachineSeam& seam, RegKeyHandle handle) : seam_(seam), handle_(handle) {}
  ~SeamKey() {
    if (handle_ != 0) seam_.CloseKey(handle_);
  }
  SeamKey(const SeamKey&) = delete;
  SeamKey& operator=(const SeamKey&) = delete;
  explicit operator bool() const { return handle_ != 0; }
  RegKeyHandle get() const { return handle_; }

 private:
  MachineSeam& seam_;
  RegKeyHandle handle_;
};

// A lock the identity's process-wide caches are guarded by (a critical section in the setup).
class Lockable {
 public:
  virtual ~Lockable() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

class ScopedLock {
 public:
  explicit ScopedLock(Lockable& lock) : lock_(lock) { lock_.Lock(); }
  ~ScopedLock() { lock_.Unlock(); }
  ScopedLock(const ScopedLock&) = delete;
  ScopedLock& operator=(const ScopedLock&) = delete;

 private:
  Lockable& lock_;
};

}  // namespace machine
