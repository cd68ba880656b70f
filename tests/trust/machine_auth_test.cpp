// The machine authorization record in a scratch HKLM (a ScratchRegistry): SignData over the
// blob with this machine's fingerprint, made here with the test's private key, and the answers for
// dates, types and tampering.
#include <gtest/gtest.h>

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/common/scratch_registry_win.h"
#include "tests/trust/test_keys.h"
#include "trust/builtin_keys.h"
#include "trust/digest.h"
#include "trust/file_verifier_win.h"
#include "trust/machine_auth.h"

namespace {

// Builds authorization records the way a signer would and checks how CheckMachineAuthorization
// answers them. The fixture reads this machine's fingerprint digest first; Write then stores the
// texts, packs the same texts and the digest into a blob, and signs the blob's MD5 with the test
// key. Each record replaces the one before it in the scratch registry. The date test stands apart
// and compares ParseRecordDate with Windows' own time conversion.
std::vector<uint8_t> SignRaw(const uint8_t* data, size_t len) {
  // Static, so the key pair is set up once and serves every record.
  static TestKeyPair key("machine_auth", 128);
  return key.Sign(std::vector<uint8_t>(data, data + len));
}

class ScratchMachine : public ::testing::Test {
 protected:
  // A failed ASSERT here keeps the test body from running without a scratch root or fingerprint.
  void SetUp() override {
    root_ = registry_.hklm();
    ASSERT_NE(root_, nullptr);
    ASSERT_TRUE(GetMachineFingerprintDigest(fingerprint_));
  }

  // A null text is neither stored nor put in the signed blob, so the two stay in step. The table
  // fills the fields by position, so their order matters.
  struct Record {
    const wchar_t* op = nullptr;
    const wchar_t* issue = nullptr;
    const wchar_t* expiry = nullptr;
    DWORD opType = REG_SZ;
    bool storeNul = true;
    bool tamper = false;
    bool signData = true;
  };

  // The test key's signature over the record's blob with this machine's fingerprint.
  std::vector<uint8_t> Sign(const Record& r) {
    uint8_t blob[1024];
    size_t n = BuildMachineAuthorizationBlob(blob, sizeof(blob), r.op, r.issue, r.expiry, fingerprint_);
    uint8_t digest[16];
    Md5OfBuffer(blob, n, digest);
    return SignRaw(digest, 16);
  }

  void Write(const Record& r) {
    std::vector<uint8_t> sig;
    if (r.signData) {
      sig = Sign(r);
      ASSERT_EQ(sig.size(), 128u);
      if (r.tamper) sig[5] ^= 1;
    }
    WriteSigned(r, r.signData ? &sig : nullptr);
  }

  void WriteSigned(const Record& r, const std::vector<uint8_t>* sig) {
    SHDeleteKeyW(root_, L"SOFTWARE\\TavrinMachineSignature");
    HKEY key;
    ASSERT_EQ(RegCreateKeyExW(root_, L"SOFTWARE\\TavrinMachineSignature", 0, nullptr, 0, KEY_ALL_ACCESS,
                              nullptr, &key, nullptr),
              ERROR_SUCCESS);
    auto put = [&](const wchar_t* name, const wchar_t* text, DWORD type) {
      if (!text) return;
      DWORD bytes = DWORD((wcslen(text) + (r.storeNul ? 1 : 0)) * 2);
      RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(text), bytes);
    };
    put(L"Operator", r.op, r.opType);
    put(L"IssueDate", r.issue, REG_SZ);
    put(L"ExpirationDate", r.expiry, REG_SZ);
    if (sig) RegSetValueExW(key, L"SignData", 0, REG_BINARY, sig->data(), DWORD(sig->size()));
    RegCloseKey(key);
  }

  test_support::ScratchRegistry registry_;
  // Borrowed from registry_, so it is not closed here.
  HKEY root_ = nullptr;  // what HKEY_LOCAL_MACHINE stands for
  uint8_t fingerprint_[16] = {};
};

// The bad-date records are signed correctly, so their AUTH_BAD comes from the date alone. A
// missing SignData or a wrongly typed Operator counts as no record, AUTH_NONE, rather than a bad
// one.
TEST_F(ScratchMachine, AnswersForRecords) {
  const RsaPublicKey& key = BuiltinVerifierKeys().machineAuthorizationKey;
  // Has to run before the first Write, while the scratch root is still empty.
  EXPECT_EQ(CheckMachineAuthorization(key), AUTH_NONE);  // no record at all

  const struct {
    const char* name;
    Record record;
    int32_t expect;
  } cases[] = {
      {"SignData only", {}, AUTH_VALID},
      {"all texts, far expiry", {L"Ondrel QA", L"2020-5-1", L"2999-12-31 23:59:59"}, AUTH_VALID},
      {"expired at a past midnight", {nullptr, nullptr, L"2001-1-1"}, AUTH_EXPIRED},
      {"30 February", {nullptr, L"2001-2-30"}, AUTH_BAD},
      {"five numbers", {nullptr, nullptr, L"2030-1-1 10:20"}, AUTH_BAD},
      {"plus sign, as %hu reads it", {nullptr, nullptr, L"2999-1-+1"}, AUTH_VALID},
      {"minus sign", {nullptr, nullptr, L"2030-1--1"}, AUTH_BAD},
      {"number above 65535", {nullptr, L"65536-1-1"}, AUTH_BAD},
      {"issue date in the future", {nullptr, L"2999-1-1"}, AUTH_VALID},
      {"Operator as REG_EXPAND_SZ", {L"x", nullptr, nullptr, REG_EXPAND_SZ}, AUTH_NONE},
      {"texts stored without terminator", {L"Ondrel QA", L"2020-5-1", nullptr, REG_SZ, false}, AUTH_VALID},
      {"tampered SignData", {L"Ondrel QA", nullptr, nullptr, REG_SZ, true, true}, AUTH_BAD},
      {"no SignData", {L"Ondrel QA", nullptr, nullptr, REG_SZ, true, false, false}, AUTH_NONE},
  };
  for (const auto& c : cases) {
    Write(c.record);
    EXPECT_EQ(CheckMachineAuthorization(key), c.expect) << c.name;
  }
  // The record is signed for this machine's fingerprint: another key does not hold.
  Write(Record{});
  EXPECT_EQ(CheckMachineAuthorization(BuiltinVerifierKeys().certificateKey), AUTH_BAD);
}

// Every value takes its stored size of the 1024-byte record buffer (a text stored with its NUL gets
// no second one), and at least one byte must stay free. A text of n characters stored with its NUL
// takes 2n + 2 bytes; SignData is RSA-1024, at most 128 bytes, and 127 when the signature's first
// byte is 0 and left out.
TEST_F(ScratchMachine, ValuesFillTheRecordBufferToItsLastByteButOne) {
  const RsaPublicKey& key = BuiltinVerifierKeys().machineAuthorizationKey;
  const struct {
    const char* name;
    size_t operatorChars;
    const wchar_t* issue;
    const wchar_t* expiry;
    size_t signBytes;
    int32_t expect;
  } cases[] = {
      {"894 + 128 bytes", 446, nullptr, nullptr, 128, AUTH_VALID},
      {"896 + 127 bytes, one byte free", 447, nullptr, nullptr, 127, AUTH_VALID},
      {"896 + 128 bytes, none free", 447, nullptr, nullptr, 128, AUTH_NONE},
      {"854 + 18 + 22 + 128 bytes", 426, L"2020-5-1", L"2999-12-31", 128, AUTH_VALID},
      {"856 + 18 + 22 + 128 bytes, none free", 427, L"2020-5-1", L"2999-12-31", 128, AUTH_NONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The Operator's last characters vary until the signature starts with enough zero bytes.
    std::wstring op;
    Record record{nullptr, c.issue, c.expiry};
    std::vector<uint8_t> sig;
    for (unsigned attempt = 0;; ++attempt) {
      ASSERT_LT(attempt, 20000u);
      op.assign(c.operatorChars - 4, L'o');
      for (int digit = 3; digit >= 0; --digit) op += L"0123456789abcdef"[(attempt >> (4 * digit)) & 15];
      record.op = op.c_str();
      sig = Sign(record);
      if (std::all_of(sig.begin(), sig.end() - static_cast<std::ptrdiff_t>(c.signBytes),
                      [](uint8_t b) { return b == 0; }))
        break;
    }
    sig.erase(sig.begin(), sig.end() - static_cast<std::ptrdiff_t>(c.signBytes));
    WriteSigned(record, &sig);
    EXPECT_EQ(CheckMachineAuthorization(key), c.expect);
  }
}

TEST(RecordDates, LocalTimeOfThatDate) {
  uint64_t a = 0, b = 0;
  ASSERT_TRUE(ParseRecordDate(L"2001-1-1", &a));
  ASSERT_TRUE(ParseRecordDate(L"2001-1-1 0:0:1", &b));
  // The values count 100-nanosecond steps, so one second is 10,000,000.
  EXPECT_EQ(b - a, 10000000u);
  // Month 13 and 31 April are well-formed numbers but not calendar dates.
  EXPECT_FALSE(ParseRecordDate(L"2001-13-1", &a));
  EXPECT_FALSE(ParseRecordDate(L"2001-4-31", &a));
  // The UTC value is the local midnight converted with the bias that applied on that date.
  SYSTEMTIME local = {2001, 7, 0, 1, 0, 0, 0, 0}, utc;
  // Null selects the machine's current time zone. In zones with daylight saving, July and January
  // have different offsets, so using today's offset for every date would show up here for part of
  // the year.
  ASSERT_TRUE(TzSpecificLocalTimeToSystemTime(nullptr, &local, &utc));
  FILETIME ft;
  SystemTimeToFileTime(&utc, &ft);
  ASSERT_TRUE(ParseRecordDate(L"2001-7-1", &a));
  EXPECT_EQ(a, (uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

}  // namespace
