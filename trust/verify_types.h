// Results, records and error codes of the signature verifier.
#pragma once

#include <cstdint>

enum VerifyResult : int32_t {
  VERIFY_UNTRUSTED = 0,
  VERIFY_BAD = 1,
  VERIFY_EXPIRED = 2,
  VERIFY_VALID = 3,
};

enum SignatureKind : uint32_t {
  SIGKIND_CERT_CLASS1 = 0,
  SIGKIND_CERT_CLASS2 = 1,
  SIGKIND_CERT_CLASS3 = 2,
  SIGKIND_RESOURCE = 3,
  SIGKIND_TRAILER = 4,
};

enum VerifyStatus : uint32_t {
  VERIFY_STATUS_OK = 0,
  VERIFY_STATUS_FAILED = 1,
  VERIFY_STATUS_BUFFER_TOO_SMALL = 2,
  VERIFY_STATUS_NO_BUFFER = 3,
};

// Codes recorded (kind 3) in the calling thread's error record.
enum VerifyError : uint32_t {
  VERIFY_ERR_FORMAT = 1,
  VERIFY_ERR_NO_CERTIFICATE = 2,
  VERIFY_ERR_BUFFER_TOO_SMALL = 5,
  VERIFY_ERR_RANGE_TOO_LARGE = 8,
  VERIFY_ERR_FINGERPRINT = 9,
  VERIFY_ERR_FINGERPRINT_EMPTY = 11,
  VERIFY_ERR_CERT_LIST_FULL = 14,
  VERIFY_ERR_CERT_TABLE = 16,
  VERIFY_ERR_HASH_CALLBACK = 17,
};

// Machine authorization answers.
enum MachineAuthorizationResult : int32_t {
  AUTH_NONE = 0,
  AUTH_BAD = 1,
  AUTH_EXPIRED = 2,
  AUTH_VALID = 3,
};

struct VerifyInfo {
  uint32_t status;
  uint32_t kind;
  const wchar_t* text4;  // certificate strings (TLV types 4..7), point into the certificate buffer
  const wchar_t* text5;
  const wchar_t* text6;
  const wchar_t* text7;
  uint64_t value8;  // TLV 8
  uint64_t expiry;  // TLV 9, FILETIME (UTC), 0 when absent
};

struct VerifyRequest {
  VerifyInfo info;
  uint32_t sizeUsed;
  uint8_t* buffer;
  uint32_t capacity;
  uint32_t reserved;
};

constexpr uint32_t CUSTOM_CERT_TYPE = 0xF000;
constexpr uint32_t RESOURCE_SIGNATURE_ID = 864;
constexpr uint32_t TRAILER_HEAD_MAGIC = 0x63576C6F;  // "olWc"
constexpr uint32_t TRAILER_TAIL_MAGIC = 0x6232383D;  // "=82b"
constexpr uint32_t TRAILER_SIZE = 664;
constexpr uint32_t CERT_TLV_EXPIRY = 9;
constexpr uint32_t VERIFY_CERT_BUFFER_SIZE = 8192;
