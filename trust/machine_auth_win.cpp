#include <windows.h>
#include <winioctl.h>

#include <cpuid.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "trust/digest.h"
#include "trust/error_store.h"
#include "trust/file_verifier.h"
#include "trust/machine_auth.h"
#include "trust/verify_types.h"

namespace {

constexpr uint32_t kRecordBufferSize = 1024;

class RegKey {
public:
    RegKey() = default;
    ~RegKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    RegKey(const RegKey&) = delete;
    RegKey& operator=(const RegKey&) = delete;
    bool Open(HKEY root, const wchar_t* path)
    {
        return RegOpenKeyExW(root ? root : HKEY_LOCAL_MACHINE, path, 0, KEY_READ | KEY_WOW64_64KEY, &key_) ==
               ERROR_SUCCESS;
    }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle()
    {
        if (h_ != INVALID_HANDLE_VALUE)
            CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }
    explicit operator bool() const { return h_ != INVALID_HANDLE_VALUE; }

private:
    HANDLE h_;
};

struct Record {
    const wchar_t* operatorText = nullptr;
    const wchar_t* issueDate = nullptr;
    const wchar_t* expirationDate = nullptr;
    uint8_t digest[16] = {};
    uint32_t signLength = 0;
    const uint8_t* signData = nullptr;
};

// Reads one REG_SZ value into the rest of the buffer, terminated inside what was stored.
// Returns false when the record must be refused (wrong type, buffer filled to its last byte).
bool ReadText(HKEY key, const wchar_t* name, uint8_t* buffer, uint32_t& used, const wchar_t** out)
{
    uint8_t* rest = buffer + used;
    DWORD size = kRecordBufferSize - used;
    DWORD type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, rest, &size) != ERROR_SUCCESS)
        return true;   // absent (or larger than what is left)
    if (type != REG_SZ)
        return false;
    // Room for a terminator after the stored characters, and a byte to spare.
    const DWORD chars = size / 2;
    const uint32_t need = (chars + 1) * 2;
    if (used + need >= kRecordBufferSize)
        return false;
    wchar_t* text = reinterpret_cast<wchar_t*>(rest);
    text[chars] = 0;
    *out = text;
    used += need;
    return true;
}

bool ReadMachineAuthorizationRecord(uint8_t* buffer, Record* record)
{
    RegKey key;
    if (!key.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\TavrinMachineSignature"))
        return false;
    uint32_t used = 0;
    if (!ReadText(key.get(), L"Operator", buffer, used, &record->operatorText) ||
        !ReadText(key.get(), L"IssueDate", buffer, used, &record->issueDate) ||
        !ReadText(key.get(), L"ExpirationDate", buffer, used, &record->expirationDate))
        return false;
    DWORD size = kRecordBufferSize - used;
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), L"SignData", nullptr, &type, buffer + used, &size) != ERROR_SUCCESS ||
        type != REG_BINARY || used + size >= kRecordBufferSize)
        return false;
    record->signData = buffer + used;
    record->signLength = size;
    return GetMachineFingerprintDigest(record->digest);
}

// ---- Fingerprint probes ----

std::string CpuPart()
{
    unsigned a, b, c, d;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return std::string();
    char vendor[13];
    std::memcpy(vendor, &b, 4);
    std::memcpy(vendor + 4, &d, 4);
    std::memcpy(vendor + 8, &c, 4);
    vendor[12] = 0;
    unsigned eax1, ebx1, ecx1, edx1;
    if (!__get_cpuid(1, &eax1, &ebx1, &ecx1, &edx1))
        return std::string();
    char text[64];
    std::snprintf(text, sizeof(text), "%s:%llX", vendor, (static_cast<unsigned long long>(edx1) << 32) | eax1);
    return text;
}

// Returns -1 on failure, else the part (possibly empty).
int DiskPart(std::string* part)
{
    std::unique_ptr<uint8_t[]> out(new (std::nothrow) uint8_t[10240]);
    if (!out)
        return -1;
    for (int drive = 0; drive < 16; ++drive) {
        wchar_t path[32];
        _snwprintf(path, 31, L"\\\\.\\PhysicalDrive%d", drive);
        path[31] = 0;
        Handle h(CreateFileW(path, 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr));
        if (!h)
            continue;
        STORAGE_PROPERTY_QUERY query = {};
        query.PropertyId = StorageDeviceProperty;
        query.QueryType = PropertyStandardQuery;
        std::memset(out.get(), 0, 10240);
        DWORD got = 0;
        if (!DeviceIoControl(h.get(), IOCTL_STORAGE_QUERY_PROPERTY, &query, 12, out.get(), 10240, &got, nullptr))
            continue;
        auto* desc = reinterpret_cast<STORAGE_DEVICE_DESCRIPTOR*>(out.get());
        if (got < sizeof(STORAGE_DEVICE_DESCRIPTOR) || desc->SerialNumberOffset == 0 ||
            desc->SerialNumberOffset >= got)
            continue;
        out[10239] = 0;
        char buffer[512];
        int n = AppendFingerprintPart("DISKID:", buffer, sizeof(buffer),
                                      reinterpret_cast<const char*>(out.get() + desc->SerialNumberOffset));
        if (n < 0)
            return -1;
        if (n > 0) {
            part->assign(buffer, size_t(n));
            return n;
        }
    }
    return 0;
}

uint64_t GetPermanentMacAddress(const char* devicePath)
{
    Handle h(CreateFileA(devicePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!h)
        return 0;
    DWORD oid = 0x01010101;   // OID_802_3_PERMANENT_ADDRESS
    uint8_t mac[8] = {};
    DWORD got = 0;
    if (!DeviceIoControl(h.get(), 0x170002, &oid, sizeof(oid), mac, sizeof(mac), &got, nullptr))
        return 0;
    uint64_t v = 0;
    for (int i = 0; i < 6; ++i)
        v = (v << 8) | mac[i];
    return v;
}

int MacPart(std::string* part)
{
    RegKey cards;
    if (!cards.Open(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards"))
        return 0;
    uint64_t best = 0;
    for (DWORD i = 0;; ++i) {
        wchar_t name[257];
        DWORD len = 257;
        if (RegEnumKeyExW(cards.get(), i, name, &len, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS)
            break;
        RegKey card;
        if (!card.Open(cards.get(), name))
            continue;
        char device[512] = "\\\\.\\";
        DWORD size = sizeof(device) - 5;
        DWORD type = 0;
        if (RegQueryValueExA(card.get(), "ServiceName", nullptr, &type, reinterpret_cast<BYTE*>(device + 4), &size) !=
                ERROR_SUCCESS ||
            type != REG_SZ)
            continue;
        device[4 + size] = 0;
        uint64_t mac = GetPermanentMacAddress(device);
        if (mac >= best)
            best = mac;
    }
    if (best == 0)
        return 0;
    char hex[16];
    std::snprintf(hex, sizeof(hex), "%012llX", static_cast<unsigned long long>(best));
    char buffer[64];
    int n = AppendFingerprintPart("MAC:", buffer, sizeof(buffer), hex);
    if (n > 0)
        part->assign(buffer, size_t(n));
    return n;
}

// Filled once; readers see either nothing or the whole digest.
uint8_t g_fingerprint[16];
volatile LONG g_fingerprintState = 0;   // 0 empty, 1 being filled, 2 filled

}  // namespace

bool GetMachineFingerprintDigest(uint8_t digest[16])
{
    if (g_fingerprintState == 2) {
        std::memcpy(digest, g_fingerprint, 16);
        return true;
    }
    FingerprintParts parts;
    parts.cpu = CpuPart();
    if (DiskPart(&parts.disk) < 0 || MacPart(&parts.mac) < 0) {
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

bool ParseRecordDate(const wchar_t* text, uint64_t* utcFileTime)
{
    uint16_t f[6];
    if (!ParseRecordDateFields(text, f))
        return false;
    SYSTEMTIME local = {};
    local.wYear = f[0];
    local.wMonth = f[1];
    local.wDay = f[2];
    local.wHour = f[3];
    local.wMinute = f[4];
    local.wSecond = f[5];
    FILETIME check;
    if (!SystemTimeToFileTime(&local, &check))
        return false;   // month 13, 31 April, 30 February...
    // The bias of that date (daylight saving or not), not of today.
    SYSTEMTIME utc;
    if (!TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc))
        return false;
    FILETIME ft;
    if (!SystemTimeToFileTime(&utc, &ft))
        return false;
    *utcFileTime = (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime;
    return true;
}

int32_t CheckMachineAuthorization(const RsaPublicKey& key)
{
    std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kRecordBufferSize]);
    if (!buffer)
        return AUTH_NONE;
    Record record;
    if (!ReadMachineAuthorizationRecord(buffer.get(), &record))
        return AUTH_NONE;

    uint64_t issue = 0, expiry = 0;
    if ((record.issueDate && !ParseRecordDate(record.issueDate, &issue)) ||
        (record.expirationDate && !ParseRecordDate(record.expirationDate, &expiry))) {
        SetLibraryError(VERIFY_ERR_FORMAT);
        return AUTH_BAD;
    }
    uint8_t blob[kRecordBufferSize];
    const size_t blobLen = BuildMachineAuthorizationBlob(blob, sizeof(blob), record.operatorText, record.issueDate,
                                                         record.expirationDate, record.digest);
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
    if (record.expirationDate == nullptr)
        return AUTH_VALID;
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t nowValue = (uint64_t(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    return nowValue > expiry ? AUTH_EXPIRED : AUTH_VALID;
}
