// Machine authorization record: the signed blob, the record dates and the machine fingerprint
// text. The parts here are platform-neutral; machine_auth_win.cpp reads the registry and the
// hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "trust/rsa.h"

// "%hu-%hu-%hu %hu:%hu:%hu": exactly 3 or 6 unsigned decimal numbers of at most 65535, no signs.
// fields: year, month, day, hour, minute, second.
bool ParseRecordDateFields(const wchar_t* text, uint16_t fields[6]);

// Appends {type, 4 + 2 * characters + 2, text with NUL}; false (VERIFY_ERR_BUFFER_TOO_SMALL) when
// it does not fit.
bool AppendStringTlv(uint8_t* dest, size_t capacity, uint16_t type, const wchar_t* text, size_t* entryLength);

// Value forms of the fingerprint parts: 0 decoded, 1 not hex text, 2 no room.
int DecodeHexText(char* out, size_t capacity, const char* text, size_t* decoded);
// Writes prefix and value (decoded or verbatim); characters written, 0 for none, -1 on overflow.
int AppendFingerprintPart(const char* prefix, char* buffer, size_t capacity, const char* value);

struct FingerprintParts {
    std::string cpu;      // "%s:%I64X" text, empty after a CPUID fault
    std::string disk;     // "DISKID:" part as written by AppendFingerprintPart, or empty
    std::string mac;      // "MAC:" part, or empty
};
// Joins the parts, putting the separator over the first character of the disk and MAC parts.
std::string JoinFingerprint(const FingerprintParts& parts);

// The signed message of a record: TLVs 10, 11, 12 for the present texts, then {14, 20, digest}.
// Returns the length, or 0 when it does not fit.
size_t BuildMachineAuthorizationBlob(uint8_t* blob, size_t capacity, const wchar_t* operatorText,
                                     const wchar_t* issueDate, const wchar_t* expirationDate,
                                     const uint8_t digest[16]);
