#include "trust/file_verifier_win.h"

#include "trust/builtin_keys.h"
#include "trust/error_store.h"
#include "util/handles_win.h"

namespace {

// Positioned reads of one open file; failures go to the thread's error record.
class FilePlatform : public VerifierPlatform {
 public:
  explicit FilePlatform(HANDLE file) : file_(file) {}

  bool QuerySize(uint64_t* size) override {
    DWORD high = 0;
    DWORD low = GetFileSize(file_, &high);
    if (low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) {
      SetSystemError(L"");
      return false;
    }
    *size = (uint64_t(high) << 32) | low;
    return true;
  }

  bool ReadAt(uint64_t offset, void* buffer, uint32_t len, uint32_t* got) override {
    LONG high = LONG(offset >> 32);
    if (SetFilePointer(file_, LONG(uint32_t(offset)), &high, FILE_BEGIN) == INVALID_SET_FILE_POINTER &&
        GetLastError() != NO_ERROR) {
      SetSystemError(L"");
      return false;
    }
    DWORD n = 0;
    if (!ReadFile(file_, buffer, len, &n, nullptr)) {
      SetSystemError(L"");
      return false;
    }
    *got = n;
    return true;
  }

  void RecordLibraryError(uint32_t code) override { SetLibraryError(code); }
  void RecordSystemError() override { SetSystemError(L""); }
  void RecordOutOfMemory() override {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    SetSystemError(L"");
  }

  uint64_t NowFileTime() override {
    FILETIME ft;
    GetSystemTimeAsFileTime(&ft);
    return (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  }

  int32_t CheckMachineAuthorization(const RsaPublicKey& key) override {
    return ::CheckMachineAuthorization(key);
  }

 private:
  HANDLE file_;
};

}  // namespace

bool CheckFileSignature(HANDLE file, int32_t* result, VerifyRequest* request, bool skipAuthorization,
                        const RsaPublicKey& certificateKey, const RsaPublicKey& machineBoundCertificateKey,
                        const RsaPublicKey& machineAuthorizationKey,
                        const RsaPublicKey& resourceSignatureKey) {
  VerifierKeys keys = BuiltinVerifierKeys();
  keys.certificateKey = certificateKey;
  keys.machineBoundCertificateKey = machineBoundCertificateKey;
  keys.machineAuthorizationKey = machineAuthorizationKey;
  keys.resourceSignatureKey = resourceSignatureKey;
  FilePlatform io(file);
  return CheckFileSignature(io, result, request, skipAuthorization, keys);
}

bool CheckFileSignatureByPath(const wchar_t* path, int32_t* result, VerifyRequest* request,
                              bool skipAuthorization, const RsaPublicKey& certificateKey,
                              const RsaPublicKey& machineBoundCertificateKey,
                              const RsaPublicKey& machineAuthorizationKey,
                              const RsaPublicKey& resourceSignatureKey) {
  const UniqueFile file(CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) {
    if (request) request->info.status = VERIFY_STATUS_FAILED;
    SetSystemError(L"");
    return false;
  }
  return CheckFileSignature(file.get(), result, request, skipAuthorization, certificateKey,
                            machineBoundCertificateKey, machineAuthorizationKey, resourceSignatureKey);
}

bool CheckFileWithBuiltinKeys(const wchar_t* path, int32_t* result, VerifyRequest* request) {
  const VerifierKeys& k = BuiltinVerifierKeys();
  return CheckFileSignatureByPath(path, result, request, false, k.certificateKey,
                                  k.machineBoundCertificateKey, k.machineAuthorizationKey,
                                  k.resourceSignatureKey);
}

bool IsFileSignatureTrusted(const wchar_t* path) {
  int32_t result = VERIFY_UNTRUSTED;
  return CheckFileWithBuiltinKeys(path, &result, nullptr) &&
         (result == VERIFY_EXPIRED || result == VERIFY_VALID);
}
