// The machine seam on the real machine.
#pragma once

#include "util/machine_seam.h"

namespace machine {

class Win32MachineSeam : public MachineSeam {
 public:
  bool HasCpuid() override;
  CpuidRegs Cpuid(std::uint32_t leaf) override;
  DeviceHandle OpenDevice(const std::wstring& path, std::uint32_t access, std::uint32_t share) override;
  bool DeviceControl(DeviceHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned) override;
  void CloseDevice(DeviceHandle device) override;
  RegKeyHandle OpenKey(RegKeyHandle parent, const std::wstring& path, std::uint32_t access) override;
  bool EnumSubKey(RegKeyHandle key, std::uint32_t index, std::wstring* name) override;
  long QueryValue(RegKeyHandle key, const std::wstring& name, std::uint32_t* type, void* data,
                  std::uint32_t* size) override;
  long QueryValueA(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                   std::uint32_t* size) override;
  long SetValue(RegKeyHandle key, const std::wstring& name, std::uint32_t type, const void* data,
                std::uint32_t size) override;
  void CloseKey(RegKeyHandle key) override;
  long ShGetValueA(const std::string& subkey, const std::string& value, std::uint32_t* type, void* data,
                   std::uint32_t* size) override;
  long ShSetValueA(const std::string& subkey, const std::string& value, std::uint32_t type, const void* data,
                   std::uint32_t size) override;
  std::uint32_t GetAdaptersInfo(std::vector<AdapterRecord>* records) override;
  std::uint8_t Netbios(std::uint8_t command, std::uint8_t lana, const char (&callName)[16],
                       std::uint8_t* buffer, std::uint16_t length) override;
  bool QueryVersionEx(OsVersionRecord* out) override;
  bool RtlGetVersion(OsVersionRecord* out) override;
  bool IsWow64Process() override;
  std::uint32_t SystemWindowsDirectory(std::wstring* out) override;
  bool FileProductVersion(const std::wstring& path, std::uint64_t* version) override;
  bool TokenElevation(std::uint32_t* elevated) override;
  std::uint32_t CurrentProcessId() override;
  bool CreateGuid(std::uint8_t (&bytes)[16]) override;
  void Sleep(std::uint32_t milliseconds) override;
  std::wstring AnsiToWide(const std::string& text) override;
  std::string WideToAnsi(const std::wstring& text) override;
};

}  // namespace machine
