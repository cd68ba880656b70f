// A made-up machine for the identity's tests: CPUID registers, devices answering control codes with
// recorded bytes, an in-memory registry, adapter records, NetBIOS answers and version sources. It
// records what was asked (device opens, sleeps, writes) so the tests can say which probes ran.
#pragma once

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "machineid/machine_env.h"
#include "util/machine_seam.h"

namespace machineid_test {

using namespace machineid;

using Bytes = std::vector<std::uint8_t>;

// Folds A to Z and leaves other letters as they are. Names and paths pass through it both when
// stored and when looked up, which is what makes the fake registry and device paths ignore case.
inline std::wstring Lower(std::wstring s) {
  for (auto& c : s) c = (c >= L'A' && c <= L'Z') ? c + 32 : c;
  return s;
}

// Lays text out as UTF-16 with the low byte first: L"A" becomes 41 00 and, with the terminator, 00
// 00 after it. Leave the terminator out to build a value that is not zero-terminated.
inline Bytes WideBytes(const std::wstring& s, bool terminator = true) {
  Bytes b;
  for (wchar_t c : s) {
    b.push_back(static_cast<std::uint8_t>(c & 0xFF));
    b.push_back(static_cast<std::uint8_t>((c >> 8) & 0xFF));
  }
  if (terminator) b.insert(b.end(), {0, 0});
  return b;
}

// Turns each byte into one wide character without a code page, so it suits ASCII text such as key
// and value names.
inline std::wstring Widen(const std::string& s) { return std::wstring(s.begin(), s.end()); }

struct FakeValue {
  std::uint32_t type = kRegSz;
  Bytes data;
};

// Children are held by pointer so that their addresses stay the same when the vector grows; open
// key handles refer to these objects directly.
struct FakeKey {
  std::vector<std::pair<std::wstring, std::unique_ptr<FakeKey>>> subkeys;  // in enumeration order
  std::map<std::wstring, FakeValue> values;                                // by lower-case name

  // Compares names without regard to case but stores a new child under the spelling given, which
  // is what enumeration later returns. A missing child gives null unless create is set, and then
  // goes at the end of the order.
  FakeKey* Child(const std::wstring& name, bool create) {
    for (auto& [n, k] : subkeys)
      if (Lower(n) == Lower(name)) return k.get();
    if (!create) return nullptr;
    subkeys.emplace_back(name, std::make_unique<FakeKey>());
    return subkeys.back().second.get();
  }
};

// A device's answer to one control code: false for a failing request; else the bytes written
// (cut to the caller's size) and the count reported (the bytes' size unless given).
struct Answer {
  bool ok = true;
  Bytes bytes;
  std::optional<std::uint32_t> reported;
};
using Handler = std::function<Answer(const std::uint8_t* in, std::uint32_t inSize)>;

struct FakeDevice {
  std::map<std::uint32_t, Handler> handlers;
  // The handler keeps its own copy of the answer and replaces an earlier one for the same code.
  // For an answer that depends on the request's input, put a function into handlers directly.
  void On(std::uint32_t code, Answer a) {
    handlers[code] = [a](const std::uint8_t*, std::uint32_t) { return a; };
  }
  // An NDIS card: answers IOCTL_NDIS_QUERY_GLOBAL_STATS per OID.
  void OnOid(std::uint32_t oid, Answer a) { oids[oid] = a; }
  // Once this holds an entry, the statistics query is answered from here and a handler set for
  // that code is no longer consulted.
  std::map<std::uint32_t, Answer> oids;
};

// Tests fill in the public fields and then pass the machine to the code under test, which reaches
// them through the overrides. The open counters return to zero when opens and closes match, so a
// test can check for leaked handles. The fields have no lock of their own.
class FakeMachine : public MachineSeam {
 public:
  FakeMachine() {
    // A Windows 7 machine by default.
    getVersion.major = 6;
    getVersion.minor = 1;
    getVersion.build = 7601;
  }

  // ---- CPU
  bool hasCpuid = true;
  std::map<std::uint32_t, CpuidRegs> cpuid;
  int cpuidCalls = 0;
  // CPUID leaf 0 gives the vendor in the order EBX, EDX, ECX, so "GenuineIntel" is split into
  // Genu, ineI and ntel. The text must have at least 12 characters, since that many are read.
  void SetVendor(const char* vendor12, std::uint32_t maxLeaf = 1) {
    CpuidRegs r;
    r.eax = maxLeaf;
    std::memcpy(&r.ebx, vendor12, 4);
    std::memcpy(&r.edx, vendor12 + 4, 4);
    std::memcpy(&r.ecx, vendor12 + 8, 4);
    cpuid[0] = r;
  }
  // The brand text fills three leaves of 16 bytes, in the order EAX, EBX, ECX, EDX. Shorter text
  // is padded with zeros and longer text is cut at 48 characters.
  void SetBrand(const std::string& brand48) {
    char b[48] = {};
    std::memcpy(b, brand48.data(), std::min<std::size_t>(brand48.size(), 48));
    // EAX of this leaf names the highest extended leaf, which tells a caller that the three brand
    // leaves may be read.
    cpuid[0x80000000].eax = 0x80000004;
    for (int i = 0; i < 3; ++i) {
      CpuidRegs r;
      std::memcpy(&r.eax, b + 16 * i, 4);
      std::memcpy(&r.ebx, b + 16 * i + 4, 4);
      std::memcpy(&r.ecx, b + 16 * i + 8, 4);
      std::memcpy(&r.edx, b + 16 * i + 12, 4);
      cpuid[0x80000002 + i] = r;
    }
  }

  bool HasCpuid() override { return hasCpuid; }
  CpuidRegs Cpuid(std::uint32_t leaf) override {
    ++cpuidCalls;
    auto it = cpuid.find(leaf);
    // A leaf that was not set up gives default registers and not a failure; the call has been
    // counted all the same.
    return it == cpuid.end() ? CpuidRegs() : it->second;
  }

  // ---- devices
  std::map<std::wstring, FakeDevice> devices;  // by lower-case path
  std::vector<std::wstring> opened;            // every path asked, in order
  int openHandles = 0;
  // Creates the device when it is new, so merely naming a path here makes it openable, though
  // requests fail until answers are added. Map elements do not move, so the reference and open
  // handles stay valid as more devices are added.
  FakeDevice& Device(const std::wstring& path) { return devices[Lower(path)]; }

  DeviceHandle OpenDevice(const std::wstring& path, std::uint32_t, std::uint32_t) override {
    // Noted before the lookup and in the caller's spelling, so attempts on absent devices show up
    // too.
    opened.push_back(path);
    auto it = devices.find(Lower(path));
    if (it == devices.end()) return 0;
    ++openHandles;
    handles_[nextHandle_] = &it->second;
    return nextHandle_++;
  }
  bool DeviceControl(DeviceHandle device, std::uint32_t code, const void* in, std::uint32_t inSize, void* out,
                     std::uint32_t outSize, std::uint32_t* returned) override {
    *returned = 0;
    // at() throws for a handle that was not given out or is already closed, so a use after close
    // surfaces as an exception.
    FakeDevice* d = handles_.at(device);
    Answer a;
    const auto* inBytes = static_cast<const std::uint8_t*>(in);
    if (code == 0x00170002 && !d->oids.empty()) {
      std::uint32_t oid = 0;
      // A request too short to hold an OID is looked up as OID 0 and fails unless that was set up.
      if (inSize >= 4) std::memcpy(&oid, in, 4);
      auto it = d->oids.find(oid);
      if (it == d->oids.end()) return false;
      a = it->second;
    } else {
      auto it = d->handlers.find(code);
      if (it == d->handlers.end()) return false;
      a = it->second(inBytes, inSize);
    }
    if (!a.ok) return false;
    // A 24-byte answer to a 16-byte buffer copies 16 bytes and reports 16. A test can set reported
    // to claim another count, such as one larger than what was written.
    const std::size_t n = std::min<std::size_t>(a.bytes.size(), outSize);
    if (n) std::memcpy(out, a.bytes.data(), n);
    *returned = a.reported ? *a.reported : static_cast<std::uint32_t>(n);
    return true;
  }
  void CloseDevice(DeviceHandle device) override {
    handles_.erase(device);
    // Closing the same handle twice takes the count below zero, so a comparison with zero catches
    // that as well as a leak.
    --openHandles;
  }

  // ---- registry
  FakeKey hklm;
  int openKeys = 0;
  // Walks the path part by part from the root. For A\B the parts end at 1 and 3, and the next
  // start, 4, lies past the size and ends the loop. Empty parts are skipped, so a doubled
  // backslash does no harm and an empty path gives the root itself.
  FakeKey* Key(const std::wstring& path, bool create = true) {
    FakeKey* k = &hklm;
    std::size_t start = 0;
    while (k && start <= path.size()) {
      const std::size_t end = std::min(path.find(L'\\', start), path.size());
      if (end > start) k = k->Child(path.substr(start, end - start), create);
      start = end + 1;
    }
    return k;
  }
  void SetString(const std::wstring& path, const std::wstring& name, const std::wstring& text,
                 std::uint32_t type = kRegSz) {
    Key(path)->values[Lower(name)] = FakeValue{type, WideBytes(text)};
  }
  // Stores the bytes untouched, for values that SetString cannot make, such as binary data or text
  // without a terminator.
  void SetRaw(const std::wstring& path, const std::wstring& name, std::uint32_t type, Bytes data) {
    Key(path)->values[Lower(name)] = FakeValue{type, std::move(data)};
  }
  const FakeValue* Value(const std::wstring& path, const std::wstring& name) {
    // Looks without creating, so that checking for a value does not add keys to the registry under
    // test.
    FakeKey* k = Key(path, false);
    if (!k) return nullptr;
    auto it = k->values.find(Lower(name));
    return it == k->values.end() ? nullptr : &it->second;
  }
  std::wstring WideValue(const std::wstring& path, const std::wstring& name) {
    const FakeValue* v = Value(path, name);
    // A marker text keeps a missing value apart from one that is present but empty, which comes
    // back as an empty string.
    if (!v) return L"<none>";
    std::wstring s;
    // Joins byte pairs with the low byte first; an odd byte at the end is ignored.
    for (std::size_t i = 0; i + 1 < v->data.size(); i += 2)
      s += static_cast<wchar_t>(v->data[i] | v->data[i + 1] << 8);
    while (!s.empty() && s.back() == L'\0') s.pop_back();
    return s;
  }
  std::string AnsiValue(const std::wstring& path, const std::wstring& name) {
    const FakeValue* v = Value(path, name);
    // The bytes come back as stored, so a terminating zero written with the value is part of the
    // string and has to be in the expected text.
    return v ? std::string(v->data.begin(), v->data.end()) : std::string("<none>");
  }
  std::vector<std::wstring> writes;  // "name" of every value set, in order

  // Resolves the path below the parent and does not create missing parts; one missing part gives
  // 0. An empty path opens the parent again under a new handle, which needs its own close.
  RegKeyHandle OpenKey(RegKeyHandle parent, const std::wstring& path, std::uint32_t) override {
    FakeKey* base = parent == kHklm ? &hklm : keys_.at(parent);
    FakeKey* k = base;
    std::size_t start = 0;
    while (k && start <= path.size()) {
      const std::size_t end = std::min(path.find(L'\\', start), path.size());
      if (end > start) k = k->Child(path.substr(start, end - start), false);
      start = end + 1;
    }
    if (!k) return 0;
    ++openKeys;
    keys_[nextHandle_] = k;
    return nextHandle_++;
  }
  bool EnumSubKey(RegKeyHandle key, std::uint32_t index, std::wstring* name) override {
    FakeKey* k = key == kHklm ? &hklm : keys_.at(key);
    // The index follows the order in which the subkeys were created; the first index past the end
    // gives false, which is how a caller's loop finishes.
    if (index >= k->subkeys.size()) return false;
    *name = k->subkeys[index].first;
    return true;
  }
  long QueryValue(RegKeyHandle key, const std::wstring& name, std::uint32_t* type, void* data,
                  std::uint32_t* size) override {
    return CopyValue(key == kHklm ? &hklm : keys_.at(key), name, type, data, size);
  }
  // Text values are stored as UTF-16 (SetString) and answered in ANSI, as RegQueryValueExA does.
  long QueryValueA(RegKeyHandle key, const std::string& name, std::uint32_t* type, void* data,
                   std::uint32_t* size) override {
    FakeKey* k = key == kHklm ? &hklm : keys_.at(key);
    auto it = k->values.find(Lower(Widen(name)));
    if (it == k->values.end()) return kErrorFileNotFound;
    // Works on a copy, so the stored value stays UTF-16 for the wide query.
    FakeValue value = it->second;
    if (value.type == kRegSz || value.type == kRegExpandSz) {
      Bytes narrow;
      for (std::size_t i = 0; i + 1 < value.data.size(); i += 2) {
        const unsigned c = value.data[i] | value.data[i + 1] << 8;
        // Characters below 256 keep their value and others become a question mark. The size halves
        // with it: L"ab" is stored as 6 bytes with its terminator and answered as 3.
        narrow.push_back(c < 256 ? static_cast<std::uint8_t>(c) : '?');
      }
      value.data = narrow;
    }
    // The narrowed value goes through a temporary key so that the size rules in CopyValue apply to
    // the ANSI length and not to the stored one.
    FakeKey answer;
    answer.values[L"v"] = value;
    return CopyValue(&answer, L"v", type, data, size);
  }
  long SetValue(RegKeyHandle key, const std::wstring& name, std::uint32_t type, const void* data,
                std::uint32_t size) override {
    FakeKey* k = key == kHklm ? &hklm : keys_.at(key);
    const auto* p = static_cast<const std::uint8_t*>(data);
    k->values[Lower(name)] = FakeValue{type, Bytes(p, p + size)};
    // The log keeps the caller's spelling although the value itself is stored under the lower-case
    // name.
    writes.push_back(name);
    return kErrorSuccess;
  }
  void CloseKey(RegKeyHandle key) override {
    keys_.erase(key);
    --openKeys;
  }
  long ShGetValueA(const std::string& subkey, const std::string& value, std::uint32_t* type, void* data,
                   std::uint32_t* size) override {
    // Hands out the stored bytes without the narrowing done in QueryValueA, so text meant for this
    // call has to be stored in ANSI, through ShSetValueA or SetRaw. A missing key gives null here,
    // which CopyValue answers as not found.
    return CopyValue(Key(Widen(subkey), false), Widen(value), type, data, size);
  }
  long ShSetValueA(const std::string& subkey, const std::string& value, std::uint32_t type, const void* data,
                   std::uint32_t size) override {
    const auto* p = static_cast<const std::uint8_t*>(data);
    // Creates the missing keys on the way, unlike a write through OpenKey, which needs the key to
    // exist already.
    Key(Widen(subkey))->values[Lower(Widen(value))] = FakeValue{type, Bytes(p, p + size)};
    writes.push_back(Widen(value));
    return kErrorSuccess;
  }

  // ---- network
  std::uint32_t adaptersStatus = 0;
  std::vector<AdapterRecord> adapters;
  std::uint32_t GetAdaptersInfo(std::vector<AdapterRecord>* records) override {
    // On a failing status the caller's records are left as they were.
    if (adaptersStatus == 0) *records = adapters;
    return adaptersStatus;
  }
  std::uint8_t netbiosEnumResult = 0x40;  // no Netbios by default
  Bytes lanaEnum;
  std::uint8_t astatResult = 0;
  Bytes adapterStatus;
  // Answers two commands, the adapter list (0x37) and the adapter status (0x33); another command
  // returns 0 and leaves the buffer alone. The adapter number is ignored, so a status request gets
  // the same answer for any adapter.
  std::uint8_t Netbios(std::uint8_t command, std::uint8_t, const char (&callName)[16], std::uint8_t* buffer,
                       std::uint16_t length) override {
    if (command == 0x37) {
      if (netbiosEnumResult == 0)
        std::memcpy(buffer, lanaEnum.data(), std::min<std::size_t>(length, lanaEnum.size()));
      return netbiosEnumResult;
    }
    if (command == 0x33) {
      // The length is given because the name is a fixed field of 16 characters and need not end in
      // a zero. It is noted even when the status call is set to fail.
      lastCallName.assign(callName, 16);
      if (astatResult == 0)
        std::memcpy(buffer, adapterStatus.data(), std::min<std::size_t>(length, adapterStatus.size()));
      return astatResult;
    }
    return 0;
  }
  std::string lastCallName;

  // ---- versions, token, GUIDs, time
  OsVersionRecord getVersion;
  std::optional<OsVersionRecord> rtlVersion;
  bool wow64 = false;
  std::wstring windowsDir = L"C:\\windows";
  std::map<std::wstring, std::uint64_t> fileVersions;  // by lower-case path
  std::vector<std::wstring> versionFilesAsked;
  bool QueryVersionEx(OsVersionRecord* out) override {
    *out = getVersion;
    return true;
  }
  bool RtlGetVersion(OsVersionRecord* out) override {
    // Set before the outcome is decided, so a test can tell a call that failed from one that was
    // not made.
    rtlAsked = true;
    if (!rtlVersion) return false;
    *out = *rtlVersion;
    return true;
  }
  bool rtlAsked = false;
  bool IsWow64Process() override { return wow64; }
  std::uint32_t SystemWindowsDirectory(std::wstring* out) override {
    *out = windowsDir;
    // The length leaves out the terminator: 10 for the default folder.
    return static_cast<std::uint32_t>(windowsDir.size());
  }
  bool FileProductVersion(const std::wstring& path, std::uint64_t* version) override {
    versionFilesAsked.push_back(path);
    auto it = fileVersions.find(Lower(path));
    if (it == fileVersions.end()) return false;
    *version = it->second;
    return true;
  }
  // Empty makes the query itself fail, which differs from 0, a successful answer that the token is
  // not elevated.
  std::optional<std::uint32_t> tokenElevated = 1u;
  bool TokenElevation(std::uint32_t* elevated) override {
    if (!tokenElevated) return false;
    *elevated = *tokenElevated;
    return true;
  }
  // Fixed, so that whatever is derived from the process id is the same in each run.
  std::uint32_t CurrentProcessId() override { return 4242; }
  std::optional<std::vector<std::uint8_t>> guid;
  bool CreateGuid(std::uint8_t (&bytes)[16]) override {
    if (!guid) return false;
    // A GUID set by a test must hold at least 16 bytes, as that many are read from it.
    std::memcpy(bytes, guid->data(), 16);
    return true;
  }
  std::vector<std::uint32_t> sleeps;
  std::function<void()> onSleep;  // the machine changing while the caller waits
  // Returns at once and notes the requested time. The callback runs after the note and can, for
  // instance, add a device, so that the caller's next attempt finds it.
  void Sleep(std::uint32_t ms) override {
    sleeps.push_back(ms);
    if (onSleep) onSleep();
  }
  std::wstring AnsiToWide(const std::string& text) override {
    std::wstring w;
    // The unsigned type matters: byte E9 becomes U+00E9, where a signed char would be extended to
    // FFE9.
    for (unsigned char c : text) w += static_cast<wchar_t>(c);
    return w;
  }
  std::string WideToAnsi(const std::wstring& text) override {
    std::string s;
    for (wchar_t c : text) s += c < 256 ? static_cast<char>(c) : '?';
    return s;
  }

 private:
  // RegQueryValueEx's answer: kErrorMoreData with the size needed when the value does not fit.
  static long CopyValue(FakeKey* k, const std::wstring& name, std::uint32_t* type, void* data,
                        std::uint32_t* size) {
    if (!k) return kErrorFileNotFound;
    auto it = k->values.find(Lower(name));
    if (it == k->values.end()) return kErrorFileNotFound;
    *type = it->second.type;
    const std::uint32_t need = static_cast<std::uint32_t>(it->second.data.size());
    // The size is both input and output. With a 6-byte value and a size of 4, the size becomes 6
    // and the data stays untouched. The type is already set by then, so a first call with size 0
    // learns both before the caller allocates.
    if (need > *size) {
      *size = need;
      return kErrorMoreData;
    }
    // Skipped for an empty value, since the caller may then pass a null buffer.
    if (need) std::memcpy(data, it->second.data.data(), need);
    *size = need;
    return kErrorSuccess;
  }

  // Devices and keys draw from this one counter, so a handle of one kind is not mistaken for the
  // other. It starts above 0, which means a failed open.
  std::uintptr_t nextHandle_ = 16;
  std::map<std::uintptr_t, FakeDevice*> handles_;
  std::map<std::uintptr_t, FakeKey*> keys_;
};

// std::mutex is not recursive, so one thread must not take the same lock again while holding it.
class TestLock : public Lockable {
 public:
  void Lock() override { m_.lock(); }
  void Unlock() override { m_.unlock(); }

 private:
  std::mutex m_;
};

// A fake machine with the identity's process-wide state of its own.
struct FakeEnv {
  // The order matters: env is built from the machine and the two locks, so they are declared
  // first, which also makes them outlive it.
  FakeMachine machine;
  TestLock lockM, lockM2;
  MachineIdEnv env{machine, lockM, lockM2};
};

// ---- answer builders

// A SMART answer: 16-byte header, then 512 IDENTIFY bytes with serial (20) and model (40) stored
// with each word's two characters swapped, as drives report them.
inline Bytes IdentifyAnswer(const std::string& serial, const std::string& model, std::size_t header = 16) {
  // One zero byte follows the 512, so the default answer is 529 bytes long.
  Bytes b(header + 512 + 1, 0);
  auto put = [&](std::size_t at, const std::string& text, std::size_t length) {
    std::string padded = text;
    // Pads with spaces or cuts to the field's length. Both lengths are even, so the pairwise swap
    // stays inside the text: "AB12" is stored as "BA21".
    padded.resize(length, ' ');
    for (std::size_t i = 0; i < length; i += 2) {
      b[header + at + i] = static_cast<std::uint8_t>(padded[i + 1]);
      b[header + at + i + 1] = static_cast<std::uint8_t>(padded[i]);
    }
  };
  put(20, serial, 20);
  put(54, model, 40);
  return b;
}

// A storage device descriptor with the strings appended after the 40-byte header.
struct Descriptor {
  std::uint8_t removable = 0;
  std::uint32_t busType = 11;  // SATA
  // An absent string leaves its offset field at 0, while an empty one gets an offset that points
  // at a lone zero byte.
  std::optional<std::string> vendor, product, serial;
};
inline Bytes DescriptorAnswer(const Descriptor& d) {
  Bytes b(40, 0);
  auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(&b[at], &v, 4); };
  auto addString = [&](std::size_t field, const std::optional<std::string>& s) {
    if (!s) return;
    // The string's offset is the block's size before it grows: a vendor "ATA" lands at 40 and
    // takes 4 bytes with its zero, so the product starts at 44.
    const std::size_t at = b.size();
    put32(field, static_cast<std::uint32_t>(at));
    b.resize(at + s->size() + 1, 0);
    std::memcpy(b.data() + at, s->data(), s->size());
  };
  b[10] = d.removable;
  put32(28, d.busType);
  addString(12, d.vendor);
  addString(16, d.product);
  addString(24, d.serial);
  put32(0, 40);
  // The total size is written last because the strings before it decide it.
  put32(4, static_cast<std::uint32_t>(b.size()));
  return b;
}

// Low byte first, whatever the host's order: 14 becomes 0E 00 00 00.
inline Bytes U32(std::uint32_t v) {
  return Bytes{static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
               static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)};
}

inline std::wstring DrivePath(int n) { return L"\\\\.\\PhysicalDrive" + std::to_wstring(n); }

constexpr wchar_t kCardsKey[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";
constexpr wchar_t kClassKey[] =
    L"SYSTEM\\CurrentControlSet\\Control\\Class\\{4D36E972-E325-11CE-BFC1-08002BE10318}";
constexpr wchar_t kUpdrift[] = L"SOFTWARE\\TavrinGuard\\Updrift";

// Reads two hex digits per byte with no separators between them, so "0011AB" gives 00, 11 and AB;
// an odd digit at the end is dropped.
inline Bytes MacBytes(const std::string& hex12) {
  Bytes b;
  for (std::size_t i = 0; i + 1 < hex12.size(); i += 2)
    b.push_back(static_cast<std::uint8_t>(std::stoul(hex12.substr(i, 2), nullptr, 16)));
  return b;
}

// A NetworkCards entry and its NDIS device; medium answers are optional.
inline void AddNetworkCard(FakeMachine& m, const std::wstring& index, const std::wstring& service,
                           const std::string& mac, std::optional<std::uint32_t> mediumEx = 14u,
                           std::optional<std::uint32_t> medium = std::nullopt) {
  // The service text is both the registry value and the device's name, so a reader of the entry
  // can open the matching device.
  m.SetString(std::wstring(kCardsKey) + L"\\" + index, L"ServiceName", service);
  FakeDevice& card = m.Device(L"\\\\.\\" + service);
  // A medium left out gets no entry, and its query fails. The address set below is always there,
  // so the card's queries still go by OID.
  if (mediumEx) card.OnOid(0x00010213, Answer{true, U32(*mediumEx)});
  if (medium) card.OnOid(0x00010202, Answer{true, U32(*medium)});
  card.OnOid(0x01010101, Answer{true, MacBytes(mac)});
}

// An adapter-class entry for a card.
inline void AddClassEntry(FakeMachine& m, const std::wstring& index, const std::wstring& service,
                          const std::wstring& busType,
                          const std::wstring& driverDesc = L"Ethernet Controller",
                          const std::wstring& lowerRange = L"ethernet") {
  const std::wstring key = std::wstring(kClassKey) + L"\\" + index;
  // Pass the same service text as to AddNetworkCard, so that the class entry and the card carry
  // one identifier.
  m.SetString(key, L"NetCfgInstanceId", service);
  m.SetString(key, L"BusType", busType);
  m.SetString(key, L"DriverDesc", driverDesc);
  m.SetString(key + L"\\NDI\\Interfaces", L"LowerRange", lowerRange);
}

// A SATA disk answering the descriptor query and SMART IDENTIFY.
inline void AddDisk(FakeMachine& m, int n, const std::string& serial, const std::string& model,
                    Descriptor d = Descriptor(), bool smart = true) {
  FakeDevice& disk = m.Device(DrivePath(n));
  // The serial and model arguments go into the SMART answer, while the descriptor's own strings
  // come from d, so a test can make the two sources differ or leave one empty.
  disk.On(0x002D1400, Answer{true, DescriptorAnswer(d)});
  // Without SMART neither code has a handler, so both requests fail while the descriptor query
  // still works.
  if (smart) {
    disk.On(0x00074080, Answer{true, Bytes(24, 0)});
    disk.On(0x0007C088, Answer{true, IdentifyAnswer(serial, model)});
  }
}

}  // namespace machineid_test
