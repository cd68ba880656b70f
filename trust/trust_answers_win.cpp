#include "trust/trust_answers_win.h"

#include <shlwapi.h>

#include <cstring>
#include <vector>

#include "trust/base_library_win.h"
#include "trust/file_verifier_win.h"
#include "util/machine_seam_win.h"
#include "util/self_protection.h"
#include "util/system_info_win.h"

namespace {

constexpr int kSignerEntry = 10;

// {9E3B7F14-5C2A-4D61-B8E0-7A4F2C19D356}
const GUID IID_IFileSigner = {0x9e3b7f14, 0x5c2a, 0x4d61, {0xb8, 0xe0, 0x7a, 0x4f, 0x2c, 0x19, 0xd3, 0x56}};

using InitLibsFn = int(__cdecl*)(void* table);
using CreateObjectFn = void*(__cdecl*)(const GUID* iid, void** object);
using SignerQueryFn = int(__cdecl*)(const wchar_t* path, int* code);

// One of the maker's libraries: its module and export table, loaded at most once.
template <typename Derived>
class CTavrinPublicDLLHelper {
 public:
  CTavrinPublicDLLHelper() { exportCount = 256; }
  // The lock goes first, then the library is freed (members in reverse order).
  virtual ~CTavrinPublicDLLHelper() = default;
  CTavrinPublicDLLHelper(const CTavrinPublicDLLHelper&) = delete;
  CTavrinPublicDLLHelper& operator=(const CTavrinPublicDLLHelper&) = delete;

  UniqueModule module;
  CreateObjectFn createObject = nullptr;
  DWORD exportCount = 0;
  void* exports[256] = {};
  CriticalSection lock;
  volatile LONG loaded = 0;
  DWORD ok = 0;
};

class CTavrinBaseExportFuncs : public CTavrinPublicDLLHelper<CTavrinBaseExportFuncs> {};
class CTavrinConfExportFuncs : public CTavrinPublicDLLHelper<CTavrinConfExportFuncs> {};
class CTavrinUtilExportFuncs : public CTavrinPublicDLLHelper<CTavrinUtilExportFuncs> {};

CTavrinBaseExportFuncs g_base;
CTavrinConfExportFuncs g_conf;
CTavrinUtilExportFuncs g_util;

bool g_attempted = false;
bool g_available = false;

bool RealDriverQuery() {
  // A missing driver, a failed request or an answer of 0 is no vouching.
  machine::Win32MachineSeam system;
  uint32_t answer = 0, returned = 0;
  return machine::QuerySelfProtectionDriver(system, GetCurrentProcessId(), &answer, &returned) && answer != 0;
}

bool (*g_driverQuery)() = &RealDriverQuery;

}  // namespace

bool IsFullyQualifiedPath(const wchar_t* path) {
  if (path == nullptr) return false;
  const bool drive = ((path[0] >= L'A' && path[0] <= L'Z') || (path[0] >= L'a' && path[0] <= L'z')) &&
                     path[1] == L':' && (path[2] == L'\\' || path[2] == L'/');
  const bool unc = path[0] == L'\\' && path[1] == L'\\' && path[2] != 0 && path[2] != L'\\';
  return drive || unc;
}

bool SelfProtectionVouchesForProcess() { return g_driverQuery(); }

void SetSelfProtectionQueryForTesting(bool (*query)()) { g_driverQuery = query ? query : &RealDriverQuery; }

std::wstring GetBaseLibraryPath() { return ResolveModulePath(L"TavrinBase.dll"); }

bool VerifyFileSignature(const wchar_t* path, int* kind) {
  std::vector<uint8_t> buffer(VERIFY_CERT_BUFFER_SIZE);
  VerifyRequest request = {};
  request.buffer = buffer.data();
  request.capacity = uint32_t(buffer.size());
  *kind = -1;
  int32_t result = VERIFY_UNTRUSTED;
  if (!CheckFileWithBuiltinKeys(path, &result, &request) || result == VERIFY_UNTRUSTED ||
      result == VERIFY_BAD)
    return false;
  *kind = int(request.info.kind);
  return true;
}

HMODULE LoadTrustedLibrary(const wchar_t* path) {
  if (!IsFullyQualifiedPath(path)) return nullptr;
  if (HMODULE present = GetModuleHandleW(path)) {
    wchar_t full[520];
    DWORD n = GetModuleFileNameW(present, full, 520);
    if (n >= 1 && n <= 519) return LoadLibraryFromPath(full);
  }
  if (SelfProtectionVouchesForProcess()) return LoadLibraryFromPath(path);
  // Hold the file against writes from the check to the load, so the loaded bytes are the checked ones.
  HeldFile held(path);
  if (!held) return nullptr;
  int kind = -1;
  if (!VerifyFileSignature(path, &kind) || kind == SIGKIND_RESOURCE || kind == -1) return nullptr;
  return LoadLibraryFromPath(path);
}

bool LoadBaseLibrary(const wchar_t* path) {
  if (g_base.loaded) return g_base.ok != 0;
  ScopedCriticalSection held(g_base.lock);
  if (!g_base.loaded) {
    UniqueModule module(LoadTrustedLibrary(path));
    long result = E_FAIL;
    if (module) {
      auto initLibs = LookupProc<InitLibsFn>(module.get(), "InitLibs");
      auto createObject = LookupProc<CreateObjectFn>(module.get(), "CreateObject");
      if (initLibs) {
        g_base.exportCount = 256;
        result = initLibs(&g_base.exportCount);
      } else if (createObject) {
        result = 0;
      }
      // Kept only when it initialised; otherwise freed as the scope ends.
      if (result == 0) {
        g_base.module = std::move(module);
        g_base.createObject = createObject;
      }
    }
    g_base.ok = result == 0;
    InterlockedExchange(&g_base.loaded, 1);
  }
  return g_base.ok != 0;
}

int QueryFileSigner(const wchar_t* path, int* code) {
  if (g_base.ok && g_base.exportCount > kSignerEntry && g_base.exports[kSignerEntry])
    return reinterpret_cast<SignerQueryFn>(g_base.exports[kSignerEntry])(path, code);
  ComPtr<IFileSigner> signer;
  if (g_base.createObject) g_base.createObject(&IID_IFileSigner, signer.put_void());
  if (code) *code = -1;
  if (!signer) return 0;
  int found = -1;
  DWORD v = 0;
  if (signer->Open(path, 0)) {
    if (v = 0, signer->GetAttribute(4, &v) && ((v >> 12) & 0xF) >= 2 && ((v >> 12) & 0xF) <= 3) found = 1;
    else if (v = 0, signer->GetAttribute(5, &v) && (v & 0xF0000) == 0x30000) found = 4;
    else if (v = 0, signer->GetAttribute(3, &v) && (v & 0xF00) == 0x300) found = 3;
  }
  signer.reset();
  if (found == -1) return 0;
  if (code) *code = found;
  return 1;
}

bool IsMakerSignedFile(const wchar_t* path) {
  if (!g_attempted) {
    g_attempted = true;
    const std::wstring base = GetBaseLibraryPath();
    g_available = !base.empty() && LoadBaseLibrary(base.c_str());
  }
  if (!g_available || !IsFullyQualifiedPath(path) || !PathFileExistsW(path)) return false;
  int code = 0;
  QueryFileSigner(path, &code);
  return code == 4;
}

bool IsSignedFile(const wchar_t* path) {
  if (!IsFullyQualifiedPath(path) || !PathFileExistsW(path)) return false;
  int kind = -1;
  return VerifyFileSignature(path, &kind) && kind != SIGKIND_RESOURCE;
}

HMODULE LoadMakerSignedModule(const wchar_t* path) {
  if (!IsFullyQualifiedPath(path)) return nullptr;
  HeldFile held(path);
  if (!held || !IsMakerSignedFile(path)) return nullptr;
  // By its path: the imports it needs come from the system folder, and from its own folder rather
  // than the setup's where the search cannot be restricted.
  return LoadLibraryFromPath(path);
}

HeldFile::HeldFile(const wchar_t* path) {
  if (IsFullyQualifiedPath(path))
    handle_.reset(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
}
