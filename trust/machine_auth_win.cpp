#include <windows.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "trust/digest.h"
#include "trust/error_store.h"
#include "trust/file_verifier_win.h"
#include "trust/machine_auth.h"
#include "trust/verify_types.h"
#include "util/machine_seam_win.h"

namespace {

constexpr uint32_t kRecordBufferSize = 1024;
constexpr wchar_t kRecordKey[] = L"SOFTWARE\\TavrinMachineSignature";
// The record is read in the 64-bit view of the registry.
constexpr uint32_t kRecordKeyAccess = machine::kKeyRead | machine::kKeyWow64_64;

machine::Win32MachineSeam g_machine;

// Reads one REG_SZ value into the rest of the buffer; the text ends at its first NUL. A value
// stored with its NUL takes its stored size (an odd last byte rounded up, so the next text stays
// aligned); one stored without takes a terminator after its characters. Returns false when the
// record must be refused (wrong type, buffer filled to its last byte).
bool ReadText(machine::RegKeyHandle key, const wchar_t* name, uint8_t* buffer, uint32_t& used,
              const wchar_t** out) {
  uint8_t* rest = buffer + used;
  uint32_t size = kRecordBufferSize - used;
  uint32_t type = 0;
  if (g_machine.QueryValue(key, name, &type, rest, &size) != machine::kErrorSuccess)
    return true;  // absent (or larger than what is left)
  if (type != machine::kRegSz) return false;
  wchar_t* text = reinterpret_cast<wchar_t*>(rest);
  const uint32_t chars = size / 2;
  const bool terminated = std::find(text, text + chars, L'\0') != text + chars;
  const uint32_t need = terminated ? (size + 1) / 2 * 2 : (chars + 1) * 2;
  if (used + need >= kRecordBufferSize) return false;  // at least one byte must stay free
  if (!terminated) text[chars] = 0;
  *out = text;
  used += need;
  return true;
}

bool ReadMachineAuthorizationRecord(uint8_t* buffer, MachineAuthorizationRecord* record) {
  machine::SeamKey key(g_machine, g_machine.OpenKey(machine::kHklm, kRecordKey, kRecordKeyAccess));
  if (!key) return false;
  uint32_t used = 0;
  if (!ReadText(key.get(), L"Operator", buffer, used, &record->operatorText) ||
      !ReadText(key.get(), L"IssueDate", buffer, used, &record->issueDate) ||
      !ReadText(key.get(), L"ExpirationDate", buffer, used, &record->expirationDate))
    return false;
  uint32_t size = kRecordBufferSize - used;
  uint32_t type = 0;
  if (g_machine.QueryValue(key.get(), L"SignData", &type, buffer + used, &size) != machine::kErrorSuccess ||
      type != machine::kRegBinary || used + size >= kRecordBufferSize)
    return false;
  record->signData = buffer + used;
  record->signLength = size;
  return GetMachineFingerprintDigest(record->digest);
}

// Filled once; readers see either nothing or the whole digest.
uint8_t g_fingerprint[16];
volatile LONG g_fingerprintState = 0;  // 0 empty, 1 being filled, 2 filled

}  // namespace

bool GetMachineFingerprintDigest(uint8_t digest[16]) {
  if (g_fingerprintState == 2) {
    std::memcpy(digest, g_fingerprint, 16);
    return true;
  }
  FingerprintParts parts;
  if (!ProbeFingerprintParts(g_machine, &parts)) {
    SetLibraryError(VERIFY_ERR_FINGERPRINT);
    return false;
  }
  const std::string text = JoinFingerprint(parts);
  if (text.empty()) {
    SetLibraryError(VERIFY_ERR_FINGERPRINT_EMPTY);
    return false;
  }
  Md5OfBuffer(text.data(), text.size(), digest);
  if (InterlockedCompareExchange(&g_fingerprintState, 1, 0) == 0) {
    std::memcpy(g_fingerprint, digest, 16);
    InterlockedExchange(&g_fingerprintState, 2);
  }
  return true;
}

bool ParseRecordDate(const wchar_t* text, uint64_t* utcFileTime) {
  uint16_t f[6];
  if (!ParseRecordDateFields(text, f)) return false;
  SYSTEMTIME local = {};
  local.wYear = f[0];
  local.wMonth = f[1];
  local.wDay = f[2];
  local.wHour = f[3];
  local.wMinute = f[4];
  local.wSecond = f[5];
  FILETIME check;
  if (!SystemTimeToFileTime(&local, &check)) return false;  // month 13, 31 April, 30 February...
  // The bias of that date (daylight saving or not), not of today.
  SYSTEMTIME utc;
  if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc)) return false;
  FILETIME ft;
  if (!SystemTimeToFileTime(&utc, &ft)) return false;
  *utcFileTime = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
  return true;
}

int32_t CheckMachineAuthorization(const RsaPublicKey& key) {
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kRecordBufferSize]);
  if (!buffer) return AUTH_NONE;
  MachineAuthorizationRecord record;
  if (!ReadMachineAuthorizationRecord(buffer.get(), &record)) return AUTH_NONE;

  uint64_t issue = 0, expiry = 0;
  if ((record.issueDate && !ParseRecordDate(record.issueDate, &issue)) ||
      (record.expirationDate && !ParseRecordDate(record.expirationDate, &expiry))) {
    SetLibraryError(VERIFY_ERR_FORMAT);
    return AUTH_BAD;
  }
  uint8_t blob[kRecordBufferSize];
  const size_t blobLen = BuildMachineAuthorizationBlob(
      blob, sizeof(blob), record.operatorText, record.issueDate, record.expirationDate, record.digest);
  if (blobLen == 0) {
    SetLibraryError(VERIFY_ERR_BUFFER_TOO_SMALL);
    return AUTH_BAD;
  }
  uint8_t digest[16];
  Md5OfBuffer(blob, blobLen, digest);
  uint8_t payload[16];
  uint32_t len = sizeof(payload);
  if (RsaPublicDecrypt1024(payload, &len, record.signData, record.signLength, key) != 0 || len != 16 ||
      std::memcmp(payload, digest, 16) != 0)
    return AUTH_BAD;
  if (record.expirationDate == nullptr) return AUTH_VALID;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  const uint64_t nowValue = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
  return nowValue > expiry ? AUTH_EXPIRED : AUTH_VALID;
}
