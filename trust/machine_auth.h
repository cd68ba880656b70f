// Machine authorization record: the signed blob, the record dates and the machine fingerprint
// text with its probes. The parts here are platform-neutral: the probes ask the machine through the
// raw-answer seam of util/machine_seam.h; machine_auth_win.cpp reads the record and hands them the
// real machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "trust/rsa.h"

namespace machine {
class MachineSeam;
}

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
  std::string cpu;   // "%s:%I64X" text, empty after a CPUID fault
  std::string disk;  // "DISKID:" part as written by AppendFingerprintPart, or empty
  std::string mac;   // "MAC:" part, or empty
};
// Joins the parts, putting the separator over the first character of the disk and MAC parts.
std::string JoinFingerprint(const FingerprintParts& parts);

// The fingerprint text is built in one buffer of this size: the parts together, and the
// terminator after them, must fit in it.
constexpr size_t kFingerprintTextSize = 8192;

// The fingerprint's probes. The CPU part is empty when the processor has no CPUID (or no leaf 1).
// The disk part comes from the first of \\.\PhysicalDrive0..15 whose storage descriptor names a
// serial that gives a part; the MAC part from the numerically largest permanent address of the
// cards listed under NetworkCards (64-bit view). capacity is what is left of the fingerprint text
// for the part and its terminator. Each answers its length, 0 for none, -1 when the fingerprint must
// fail (no memory, no room).
std::string CpuFingerprintPart(machine::MachineSeam& seam);
int DiskFingerprintPart(machine::MachineSeam& seam, std::string* part,
                        size_t capacity = kFingerprintTextSize);
int MacFingerprintPart(machine::MachineSeam& seam, std::string* part, size_t capacity = kFingerprintTextSize);
// The three parts, each given the room the ones before it left; false when a probe answered -1.
bool ProbeFingerprintParts(machine::MachineSeam& seam, FingerprintParts* parts);

// The record as read, pointing into one 1024-byte buffer; a text is null when absent.
struct MachineAuthorizationRecord {
  const wchar_t* operatorText = nullptr;
  const wchar_t* issueDate = nullptr;
  const wchar_t* expirationDate = nullptr;
  uint8_t digest[16] = {};  // of the machine fingerprint
  uint32_t signLength = 0;
  const uint8_t* signData = nullptr;
};

// The signed message of a record: TLVs 10, 11, 12 for the present texts, then {14, 20, digest}.
// Returns the length, or 0 when it does not fit.
size_t BuildMachineAuthorizationBlob(uint8_t* blob, size_t capacity, const wchar_t* operatorText,
                                     const wchar_t* issueDate, const wchar_t* expirationDate,
                                     const uint8_t digest[16]);
