#include "util/machine_seam_win.h"

#include <windows.h>
#include <iphlpapi.h>
#include <nb30.h>
#include <objbase.h>
#include <shlwapi.h>
#include <cpuid.h>

#include <atomic>
#include <cstring>

#include "util/handles_win.h"
#include "util/system_info_win.h"

namespace machine {
namespace {

HKEY ToHkey(RegKeyHandle key) { return key == kHklm ? HKEY_LOCAL_MACHINE : reinterpret_cast<HKEY>(key); }

// The length of a fixed-size text field up to its first NUL (XP's msvcrt has no strnlen).
template <typename C, std::size_t N>
std::size_t FieldLength(const C (&field)[N]) {
  std::size_t n = 0;
  while (n < N && field[n] != 0) ++n;
  return n;
}

// A zeroed block of the process heap, or an empty owner.
UniqueProcessHeap<std::uint8_t> AllocateZeroed(SIZE_T size) {
  void* block = HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, size);
  return UniqueProcessHeap<std::uint8_t>(static_cast<std::uint8_t*>(block));
}

void FromVersionInfo(const OSVERSIONINFOEXW& v, OsVersionRecord* out) {
  out->major = v.dwMajorVersion;
  out->minor = v.dwMinorVersion;
  out->build = v.dwBuildNumber;
  out->platformId = v.dwPlatformId;
  out->servicePack.assign(v.szCSDVersion, FieldLength(v.szCSDVersion));
  out->servicePackMajor = v.wServicePackMajor;
  out->servicePackMinor = v.wServicePackMinor;
  out->suiteMask = v.wSuiteMask;
  out->productType = v.wProductType;
}

using NetbiosFn = UCHAR(APIENTRY*)(PNCB);
std::atomic<NetbiosFn> g_netbios{nullptr};

// Netapi32 from the system folder, loaded on first use and never freed.
NetbiosFn NetbiosEntry() {
  if (NetbiosFn fn = g_netbios.load(std::memory_order_acquire)) return fn;
  HMODULE module = LoadSystemLibrary(L"Netapi32.dll");
  if (!module) return nullptr;
  auto fn = reinterpret_cast<NetbiosFn>(reinterpret_cast<void*>(GetProcAddress(module, "Netbios")));
  if (fn) g_netbios.store(fn, std::memory_order_release);
  return fn;
}

template <typename Fn>
Fn Lookup(const wchar_t* module, const char* name) {
  HMODULE m = GetModuleHandleW(module);
  return m ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(m, name))) : nullptr;
}

}  // namespace

bool Win32MachineSeam::HasCpuid() {
  // CPUID exists when the EFLAGS ID bit (21) can be toggled.
  unsigned long original, toggled;
  __asm__ volatile(
      "pushfl\n\t"
      "popl %0\n\t"
      "movl %0, %1\n\t"
      "xorl $0x200000, %1\n\t"
      "pushl %1\n\t"
      "popfl\n\t"
      "pushfl\n\t"
      "popl %1\n\t"
      "pushl %0\n\t"
      "popfl"
      : "=&r"(original), "=&r"(toggled)
      :
      : "cc");
  return ((original ^ toggled) & 0x200000) != 0;
}

CpuidRegs Win32MachineSeam::Cpuid(std::uint32_t leaf) {
  CpuidRegs r;
  if (!HasCpuid()) return r;
  unsigned a, b, c, d;
  __cpuid(leaf, a, b, c, d);
  r.eax = a;
  r.ebx = b;
  r.ecx = c;
  r.edx = d;
  return r;
}

DeviceHandle Win32MachineSeam::OpenDevice(const std::wstring& path, std::uint32_t access,
                                          std::uint32_t share) {
  HANDLE h = CreateFileW(path.c_str(), access, share, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  return h == INVALID_HANDLE_VALUE ? 0 : reinterpret_cast<DeviceHandle>(h);
}

bool Win32MachineSeam::DeviceControl(DeviceHandle device, std::uint32_t code, const void* in,
                                     std::uint32_t inSize, void* out, std::uint32_t outSize,
                                     std::uint32_t* returned) {
  DWORD got = 0;
  const BOOL ok = DeviceIoControl(reinterpret_cast<HANDLE>(device), code, const_cast<void*>(in), inSize, out,
                                  outSize, &got, nullptr);
  *returned = got;
  return ok != FALSE;
}

void Win32MachineSeam::CloseDevice(DeviceHandle device) {
  CloseNow<FileHandleTraits>(reinterpret_cast<HANDLE>(device));
}

RegKeyHandle Win32MachineSeam::OpenKey(RegKeyHandle parent, const std::wstring& path, std::uint32_t access) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(ToHkey(parent), path.c_str(), 0, access, &key) != ERROR_SUCCESS) return 0;
  return reinterpret_cast<RegKeyHandle>(key);
}

bool Win32MachineSeam::EnumSubKey(RegKeyHandle key, std::uint32_t index, std::wstring* name) {
  wchar_t buffer[260];
  DWORD length = 260;
  if (RegEnumKeyExW(ToHkey(key), index, buffer, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
    return false;
  name->assign(buffer, length);
  return true;
}

long Win32MachineSeam::QueryValue(RegKeyHandle key, const std::wstring& name, std::uint32_t* type, void* data,
                                  std::uint32_t* size) {
  DWORD t = 0, s = *size;
  const LONG r = RegQueryValueExW(ToHkey(key), name.c_str(), nullptr, &t, static_cast<BYTE*>(data), &s);
  *type = t;
  *size = s;
  return r;
}

long Win32MachineSeam::QueryValueA(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                                   std::uint32_t* size) {
  DWORD t = 0, s = *size;
  const LONG r = RegQueryValueExA(ToHkey(key), name.c_str(), nullptr, &t, static_cast<BYTE*>(data), &s);
  *type = t;
  *size = s;
  return r;
}

long Win32MachineSeam::SetValue(RegKeyHandle key, const std::wstring& name, std::uint32_t type,
                                const void* data, std::uint32_t size) {
  return RegSetValueExW(ToHkey(key), name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
}

void Win32MachineSeam::CloseKey(RegKeyHandle key) {
  if (key != kHklm) CloseNow<HkeyTraits>(ToHkey(key));
}

long Win32MachineSeam::ShGetValueA(const std::string& subkey, const std::string& value, std::uint32_t* type,
                                   void* data, std::uint32_t* size) {
  DWORD t = 0, s = *size;
  const DWORD r = SHGetValueA(HKEY_LOCAL_MACHINE, subkey.c_str(), value.c_str(), &t, data, &s);
  *type = t;
  *size = s;
  return static_cast<long>(r);
}

long Win32MachineSeam::ShSetValueA(const std::string& subkey, const std::string& value, std::uint32_t type,
                                   const void* data, std::uint32_t size) {
  return static_cast<long>(SHSetValueA(HKEY_LOCAL_MACHINE, subkey.c_str(), value.c_str(), type, data, size));
}

std::uint32_t Win32MachineSeam::GetAdaptersInfo(std::vector<AdapterRecord>* records) {
  ULONG size = sizeof(IP_ADAPTER_INFO);
  UniqueProcessHeap<std::uint8_t> block = AllocateZeroed(size);
  if (!block) return ERROR_NOT_ENOUGH_MEMORY;
  ULONG result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block.get()), &size);
  if (result == ERROR_BUFFER_OVERFLOW) {
    block.reset();
    block = AllocateZeroed(size);
    if (!block) return ERROR_NOT_ENOUGH_MEMORY;
    result = ::GetAdaptersInfo(reinterpret_cast<IP_ADAPTER_INFO*>(block.get()), &size);
  }
  if (result != ERROR_SUCCESS) return result;
  for (const auto* a = reinterpret_cast<const IP_ADAPTER_INFO*>(block.get()); a; a = a->Next) {
    AdapterRecord r;
    r.adapterName.assign(a->AdapterName, FieldLength(a->AdapterName));
    r.description.assign(a->Description, FieldLength(a->Description));
    r.addressLength = a->AddressLength;
    std::memcpy(r.address, a->Address, sizeof r.address);
    r.type = a->Type;
    records->push_back(r);
  }
  return ERROR_SUCCESS;
}

std::uint8_t Win32MachineSeam::Netbios(std::uint8_t command, std::uint8_t lana, const char (&callName)[16],
                                       std::uint8_t* buffer, std::uint16_t length) {
  NetbiosFn fn = NetbiosEntry();
  if (!fn) return NRC_SYSTEM;
  NCB ncb;
  std::memset(&ncb, 0, sizeof ncb);
  ncb.ncb_command = command;
  ncb.ncb_lana_num = lana;
  std::memcpy(ncb.ncb_callname, callName, sizeof ncb.ncb_callname);
  ncb.ncb_buffer = buffer;
  ncb.ncb_length = length;
  return fn(&ncb);
}

bool Win32MachineSeam::QueryVersionEx(OsVersionRecord* out) {
  OSVERSIONINFOEXW v;
  std::memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  if (!::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&v))) return false;
  FromVersionInfo(v, out);
  return true;
}

bool Win32MachineSeam::RtlGetVersion(OsVersionRecord* out) {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto fn = Lookup<RtlGetVersionFn>(L"ntdll", "RtlGetVersion");
  if (!fn) return false;
  OSVERSIONINFOEXW v;
  std::memset(&v, 0, sizeof v);
  v.dwOSVersionInfoSize = sizeof v;
  if (fn(reinterpret_cast<OSVERSIONINFOW*>(&v)) != 0) return false;
  FromVersionInfo(v, out);
  return true;
}

bool Win32MachineSeam::IsWow64Process() {
  using IsWow64ProcessFn = BOOL(WINAPI*)(HANDLE, PBOOL);
  auto fn = Lookup<IsWow64ProcessFn>(L"kernel32", "IsWow64Process");
  BOOL wow64 = FALSE;
  return fn && fn(GetCurrentProcess(), &wow64) && wow64;
}

std::uint32_t Win32MachineSeam::SystemWindowsDirectory(std::wstring* out) {
  wchar_t buffer[MAX_PATH];
  const UINT length = GetSystemWindowsDirectoryW(buffer, MAX_PATH);
  out->clear();
  if (length > 0 && length < MAX_PATH) out->assign(buffer, length);
  return length;
}

bool Win32MachineSeam::FileProductVersion(const std::wstring& path, std::uint64_t* version) {
  UniqueProcessHeap<std::uint8_t> copy;
  {
    UniqueModule module(LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
    if (!module) return false;
    HRSRC info = FindResourceW(module.get(), MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16) /* RT_VERSION */);
    if (!info) return false;
    const DWORD size = SizeofResource(module.get(), info);
    HGLOBAL loaded = LoadResource(module.get(), info);
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data || size == 0) return false;
    copy = AllocateZeroed(size);
    if (!copy) return false;
    std::memcpy(copy.get(), data, size);
  }
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(copy.get(), L"\\", reinterpret_cast<void**>(&fixed), &length) || !fixed ||
      length < sizeof(VS_FIXEDFILEINFO))
    return false;
  *version = (static_cast<std::uint64_t>(fixed->dwProductVersionMS) << 32) | fixed->dwProductVersionLS;
  return true;
}

bool Win32MachineSeam::TokenElevation(std::uint32_t* elevated) {
  UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) {
    token.release();
    return false;
  }
  DWORD value = 0, returned = 0;
  constexpr int kTokenElevation = 20;  // TokenElevation, Vista and later
  if (!GetTokenInformation(token.get(), static_cast<TOKEN_INFORMATION_CLASS>(kTokenElevation), &value,
                           sizeof value, &returned))
    return false;
  *elevated = value;
  return true;
}

std::uint32_t Win32MachineSeam::CurrentProcessId() { return GetCurrentProcessId(); }

bool Win32MachineSeam::CreateGuid(std::uint8_t (&bytes)[16]) {
  GUID guid;
  if (CoCreateGuid(&guid) != S_OK) return false;
  std::memcpy(bytes, &guid, sizeof bytes);
  return true;
}

void Win32MachineSeam::Sleep(std::uint32_t milliseconds) { ::Sleep(milliseconds); }

std::wstring Win32MachineSeam::AnsiToWide(const std::string& text) {
  if (text.empty()) return std::wstring();
  const int n = MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return std::wstring();
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
  return out;
}

std::string Win32MachineSeam::WideToAnsi(const std::wstring& text) {
  if (text.empty()) return std::string();
  const int n = WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                    nullptr, nullptr);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_THREAD_ACP, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr,
                      nullptr);
  return out;
}

}  // namespace machine
