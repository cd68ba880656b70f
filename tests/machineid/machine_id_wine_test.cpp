// The machine identifiers on the real machine under Wine, computed by separate processes (this
// executable started again with --print-machine-ids) against the shared HKLM key.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "machineid/ascii_text.h"
#include "machineid/machine_id.h"
#include "machineid/machine_id_m2.h"
#include "machineid/mid_digest.h"
#include "machineid/mid_object_win.h"

namespace {

// The tests and their child processes share this machine-wide key, so they must not run in
// parallel. The helpers here open it with KEY_WOW64_32KEY, and a helper that left the flag out
// could look at a different view of the registry.
const wchar_t kUpdrift[] = L"Software\\TavrinGuard\\Updrift";
const wchar_t kCards[] = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards";

// Owns one registry handle and closes it on scope exit, so early returns and failed ASSERTs need
// no cleanup. Don't copy it: both copies would close the same handle.
struct Key {
  HKEY h = nullptr;
  ~Key() {
    if (h) RegCloseKey(h);
  }
};
struct Handle {
  HANDLE h = nullptr;
  ~Handle() {
    // Both null and INVALID_HANDLE_VALUE mean "nothing to close", since Win32 calls differ in
    // which of them reports failure.
    if (h && h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

// One registry value as read. The bytes are raw, including a stored terminator, so tests can check
// the exact stored size as well as the text.
struct RegValue {
  bool present = false;
  DWORD type = 0;
  std::string bytes;
};

// The value through the W function, or with ansi through the A function ("mid" and "mid_old" are
// written through the shell's A functions).
RegValue ReadValue(const wchar_t* name, bool ansi = false) {
  RegValue v;
  Key key;
  // A missing key reads the same as a missing value: present stays false.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUpdrift, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key.h) !=
      ERROR_SUCCESS)
    return v;
  // A value longer than 512 bytes makes the query fail, and it is then reported as absent.
  char data[512];
  DWORD size = sizeof data;
  LONG result;
  if (ansi) {
    // Narrows character by character, which is right only for ASCII value names.
    const std::string narrow(name, name + wcslen(name));
    result = RegQueryValueExA(key.h, narrow.c_str(), nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size);
  } else {
    result = RegQueryValueExW(key.h, name, nullptr, &v.type, reinterpret_cast<BYTE*>(data), &size);
  }
  if (result != ERROR_SUCCESS) return v;
  v.present = true;
  v.bytes.assign(data, size);
  return v;
}

// The m2 test compares a 90-byte value with a 44-character string, so the text returned here has
// to end before the stored terminator.
std::wstring AsWide(const RegValue& v) {
  return machineid::Utf16Text(reinterpret_cast<const std::uint8_t*>(v.bytes.data()), v.bytes.size());
}

// The size is in bytes and includes the terminator if one is to be stored. A failed ASSERT returns
// only from this helper, and the calling test goes on.
void WriteValue(const wchar_t* name, DWORD type, const void* data, DWORD size) {
  Key key;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, kUpdrift, 0, nullptr, 0,
                                           KEY_SET_VALUE | KEY_WOW64_32KEY, nullptr, &key.h, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExW(key.h, name, 0, type, static_cast<const BYTE*>(data), size));
}

// Results are ignored because a key that is already gone is the wanted state. The parent is opened
// in the same 32-bit view that the other helpers use.
void DeleteCacheKey() {
  Key parent;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\TavrinGuard", 0, KEY_ALL_ACCESS | KEY_WOW64_32KEY,
                    &parent.h) == ERROR_SUCCESS)
    RegDeleteKeyW(parent.h, L"Updrift");
}

// Wine's ndis driver adds the network cards a moment after the prefix starts.
void WaitForNetworkCards() {
  // Tries 100 times with 100 ms between, so about ten seconds at most. After that the tests run
  // anyway, with only a printed note.
  for (int i = 0; i < 100; ++i) {
    Key key;
    wchar_t name[64];
    // RegEnumKeyExW takes the buffer size in characters and overwrites it with the name's length,
    // so it is set again on each pass.
    DWORD length = 64;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kCards, 0, KEY_ENUMERATE_SUB_KEYS, &key.h) == ERROR_SUCCESS &&
        RegEnumKeyExW(key.h, 0, name, &length, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS)
      return;
    Sleep(100);
  }
  std::printf("note: no NetworkCards entry appeared\n");
}

// The value of "name=value" in a child's output.
std::string Field(const std::string& out, const char* name) {
  // Finds the first occurrence anywhere, not just at a line start. "m=" works because the child
  // prints that field first and "m2=" does not contain it; a new field whose name ends in "m" must
  // not be printed before it.
  const std::string tag = std::string(name) + "=";
  const std::size_t at = out.find(tag);
  // This marker is neither 32 nor 44 characters long, so the length checks fail and show it in
  // their message.
  if (at == std::string::npos) return "<missing>";
  // Without a final newline the count becomes huge and substr stops at the end of the text: "m=ab"
  // still gives "ab".
  std::string value = out.substr(at + tag.size(), out.find('\n', at) - at - tag.size());
  if (!value.empty() && value.back() == '\r') value.pop_back();  // the child's text-mode stdout
  return value;
}

// What one child printed. m2Result is the HRESULT as decimal text, so "0" means S_OK.
struct Ids {
  std::string m, m2, m2Result;
};

// Runs this executable again and reads what it prints.
std::string RunChildOutput(const wchar_t* option);

Ids RunChild() {
  const std::string out = RunChildOutput(L"--print-machine-ids");
  auto field = [&out](const char* name) { return Field(out, name); };
  Ids ids;
  ids.m = field("m");
  ids.m2 = field("m2");
  ids.m2Result = field("hr");
  return ids;
}

// Returns the child's whole standard output, or an empty string if it could not be started. The
// child has exited by then, so the registry can be read straight afterwards.
std::string RunChildOutput(const wchar_t* option) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
  Handle readEnd, writeEnd;
  EXPECT_TRUE(CreatePipe(&readEnd.h, &writeEnd.h, &sa, 0));
  // CreatePipe made both ends inheritable through sa. Only the write end is meant for the child,
  // so inheritance is taken off the read end.
  SetHandleInformation(readEnd.h, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdOutput = writeEnd.h;
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  // The quotes keep a path with spaces in one piece, so that the option arrives as argv[1].
  std::wstring command = L"\"" + std::wstring(self) + L"\" " + option;
  PROCESS_INFORMATION pi{};
  // CreateProcessW may write into the command line, so it gets the string's own buffer. Handle
  // inheritance must be TRUE for the pipe to reach the child.
  if (!CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    ADD_FAILURE() << "CreateProcessW failed: " << GetLastError();
    return std::string();
  }
  Handle process, thread;
  process.h = pi.hProcess;
  thread.h = pi.hThread;
  // While this process holds a write end, ReadFile never sees the end of the pipe and the loop
  // below would hang. Setting it to null stops the destructor from closing it twice.
  CloseHandle(writeEnd.h);
  writeEnd.h = nullptr;
  std::string out;
  char buffer[256];
  DWORD got = 0;
  while (ReadFile(readEnd.h, buffer, sizeof buffer, &got, nullptr) && got > 0) out.append(buffer, got);
  // Waiting comes after reading: a child blocked on a full pipe would never exit.
  WaitForSingleObject(pi.hProcess, INFINITE);
  return out;
}

// Accepts text stored with or without its UTF-16 terminator: for length 64 that is 130 or 128
// bytes.
bool IsAnsiSizedText(const RegValue& v, std::size_t length) {
  return v.bytes.size() == 2 * length ||
         (v.bytes.size() == 2 * length + 2 && v.bytes[2 * length] == 0 && v.bytes[2 * length + 1] == 0);
}

// An empty string passes, so callers check the length themselves.
bool IsLowerHex(const std::string& s) {
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

// Checks the layout of the 44 characters: 40 digits of id, two of flags and two of check byte. The
// length is asserted first because substr throws when its start lies past the end.
void ExpectWellFormedM2(const std::string& m2) {
  ASSERT_EQ(44u, m2.size()) << m2;
  EXPECT_TRUE(IsLowerHex(m2)) << m2;
  char check[3];
  // The check byte covers the id and the flags, that is the first 42 characters.
  std::snprintf(check, sizeof check, "%02x", machineid::CheckByte(m2.substr(0, 42)));
  EXPECT_EQ(check, m2.substr(42)) << m2;
  const unsigned flags = std::stoul(m2.substr(40, 2), nullptr, 16);
  if (flags & machineid::MID2_FROM_HARDWARE) {
    EXPECT_NE(0u, flags & (machineid::MID2_PART_MAC | machineid::MID2_PART_DISK)) << m2;
  } else if (flags == machineid::MID2_FROM_GUID) {
    EXPECT_EQ("ffffffff", m2.substr(0, 8)) << m2;
  } else {
    EXPECT_EQ(std::string(40, '0'), m2.substr(0, 40)) << m2;
  }
  EXPECT_NE(0u, flags & machineid::MID2_PART_CPU) << "Wine reports the host's CPUID";
}

// Each test starts and ends without the cache key. The wait for the cards comes first, so that
// they don't appear between two children whose ids are compared.
class MachineIdUnderWine : public ::testing::Test {
 protected:
  void SetUp() override {
    WaitForNetworkCards();
    DeleteCacheKey();
  }
  void TearDown() override { DeleteCacheKey(); }
};

TEST_F(MachineIdUnderWine, TwoProcessesAgreeAndShareTheCache) {
  const Ids first = RunChild();
  const Ids second = RunChild();
  std::printf("m=%s m2=%s\n", first.m.c_str(), first.m2.c_str());

  ASSERT_EQ(32u, first.m.size()) << first.m;
  EXPECT_TRUE(IsLowerHex(first.m));
  EXPECT_EQ("0", first.m2Result);
  ExpectWellFormedM2(first.m2);
  EXPECT_EQ(first.m, second.m);
  EXPECT_EQ(first.m2, second.m2);

  // "mid" goes through the A functions with 64 bytes, the terminator not counted; the registry
  // keeps UTF-16, and RegSetValueExA counts a terminator that follows the data (as NT does).
  const RegValue mid = ReadValue(L"mid");
  ASSERT_TRUE(mid.present);
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), mid.type);
  EXPECT_TRUE(IsAnsiSizedText(mid, 64)) << mid.bytes.size();
  // 32 digits of id followed by their 32-digit digest make the 64 characters checked above.
  const std::string expectedMid = first.m + machineid::MidMd5Hex(first.m);
  EXPECT_EQ(std::wstring(expectedMid.begin(), expectedMid.end()), AsWide(mid));
  const RegValue m2 = ReadValue(L"m2");
  ASSERT_TRUE(m2.present);
  EXPECT_EQ(static_cast<DWORD>(REG_SZ), m2.type);
  // 44 characters and a terminator at two bytes each: 45 * 2 = 90.
  EXPECT_EQ(90u, m2.bytes.size());
  EXPECT_EQ(std::wstring(first.m2.begin(), first.m2.end()), AsWide(m2));
  // Nothing was displaced, so neither of the old values may exist.
  EXPECT_FALSE(ReadValue(L"mid_old").present);
  EXPECT_FALSE(ReadValue(L"m2_old").present);
}

TEST_F(MachineIdUnderWine, SeededBadMidMovesToMidOld) {
  const Ids first = RunChild();
  // Three characters and a terminator, 8 bytes, far short of the 64 characters of a valid value.
  WriteValue(L"mid", REG_SZ, L"bad", 8);
  const Ids again = RunChild();
  EXPECT_EQ(first.m, again.m);
  const RegValue old = ReadValue(L"mid_old");
  ASSERT_TRUE(old.present);
  EXPECT_EQ(std::wstring(L"bad"), AsWide(old));  // moved as read, without a terminator
  EXPECT_TRUE(IsAnsiSizedText(old, 3)) << old.bytes.size();
  // c_str() ends at the first zero, so the comparison holds whether or not a terminator was
  // stored.
  EXPECT_EQ(first.m + machineid::MidMd5Hex(first.m), ReadValue(L"mid", true).bytes.c_str());
}

TEST_F(MachineIdUnderWine, SeededValidButDifferentM2MovesToM2Old) {
  const Ids first = RunChild();
  // A valid hardware id of another machine.
  std::string seeded =
      "0123456789abcdef0123456789abcdef01234567"
      "2b";
  char check[3];
  // The seed's 42 characters get a correct check byte, which brings it to 44. It is therefore well
  // formed and differs only in its content.
  std::snprintf(check, sizeof check, "%02x", machineid::CheckByte(seeded));
  seeded += check;
  const std::wstring wide(seeded.begin(), seeded.end());
  WriteValue(L"m2", REG_SZ, wide.c_str(), 90);

  const Ids again = RunChild();  // Wine's token is elevated and no driver answers: the hardware is asked
  ExpectWellFormedM2(again.m2);
  EXPECT_EQ(wide, AsWide(ReadValue(L"m2_old")));
  EXPECT_EQ(std::wstring(again.m2.begin(), again.m2.end()), AsWide(ReadValue(L"m2")));
  // Only an id taken from hardware is required to come out the same after the cached one was
  // replaced.
  if (std::stoul(first.m2.substr(40, 2), nullptr, 16) & machineid::MID2_FROM_HARDWARE) {
    EXPECT_EQ(first.m2, again.m2);
  }
}

TEST_F(MachineIdUnderWine, M2IsNeverStoredWhereTheKeyIsMissingAndThreadsShareOneComputation) {
  // This child asks for m2 alone and never calls GetMachineIdM, so the key that the fixture
  // deleted must still be missing afterwards.
  const std::string out = RunChildOutput(L"--print-m2-from-threads");
  const std::string m2 = Field(out, "m2_0");
  ExpectWellFormedM2(m2);
  for (const char* name : {"m2_1", "m2_2", "m2_3"}) EXPECT_EQ(m2, Field(out, name)) << name;
  Key key;
  EXPECT_NE(ERROR_SUCCESS,
            RegOpenKeyExW(HKEY_LOCAL_MACHINE, kUpdrift, 0, KEY_QUERY_VALUE | KEY_WOW64_32KEY, &key.h))
      << "m2 alone must not create the key";
}

// Calls the entry points in this process and without the fixture, which is why it deletes the
// cache key itself at the end.
TEST(MachineIdEntries, BuffersAndTheIdentityObject) {
  wchar_t m[260];
  EXPECT_EQ(0, GetMachineIdM(nullptr, 260));
  EXPECT_EQ(0, GetMachineIdM(m, 0));
  // The marker proves that the call with room for one character really writes the terminator.
  m[0] = L'x';
  EXPECT_EQ(1, GetMachineIdM(m, 1));
  EXPECT_EQ(L'\0', m[0]);
  // A short buffer gets a cut-off id and still reports 1: size 10 holds nine characters and the
  // terminator.
  EXPECT_EQ(1, GetMachineIdM(m, 10));
  EXPECT_EQ(9u, wcslen(m));
  EXPECT_EQ(1, GetMachineIdM(m, 260));
  EXPECT_EQ(32u, wcslen(m));

  wchar_t m2[50];
  EXPECT_EQ(E_INVALIDARG, GetMachineIdM2(nullptr, 50));
  // The buffer must hold at least 50 characters. 49 is refused although the 44 digits and a
  // terminator would fit.
  EXPECT_EQ(E_INVALIDARG, GetMachineIdM2(m2, 49));
  EXPECT_EQ(S_OK, GetMachineIdM2(m2, 50));
  EXPECT_EQ(44u, wcslen(m2));
  wchar_t again[50];
  EXPECT_EQ(S_OK, GetMachineIdM2(again, 50));
  EXPECT_STREQ(m2, again);

  machineid::INewMID* object = machineid::GetMachineIdObject();
  // The expected 2 and 1 hold only if the shared object's count is one at this point.
  EXPECT_EQ(2u, object->AddRef());
  EXPECT_EQ(1u, object->Release());
  void* out = nullptr;
  EXPECT_EQ(S_OK, object->QueryInterface(IID_IUnknown, &out));
  EXPECT_EQ(static_cast<void*>(object), out);
  EXPECT_EQ(S_OK, object->QueryInterface(machineid::IID_INewMID, &out));
  EXPECT_EQ(static_cast<void*>(object), out);
  EXPECT_EQ(S_OK, object->QueryInterface(machineid::IID_IExtend, &out));
  // The void pointer is cast straight back, so QueryInterface must have stored an IExtend pointer.
  // Unlike the two before, it is not required to equal the object's address.
  auto* extend = static_cast<machineid::IExtend*>(out);
  EXPECT_EQ(E_NOTIMPL, extend->Reserved1(0, 0));
  EXPECT_EQ(E_NOTIMPL, extend->Reserved7(1, 2, 3));
  EXPECT_EQ(E_NOINTERFACE, object->QueryInterface(IID_IClassFactory, &out));
  // out still held the IExtend pointer, so null here shows that a refused query clears it.
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, object->QueryInterface(IID_IUnknown, nullptr));
  DeleteCacheKey();
}

}  // namespace

// The buffer must hold 50 characters. The result is dropped: a failure that writes nothing leaves
// the zeroed row empty, and the parent's length check catches it.
DWORD WINAPI AskM2(void* out) {
  GetMachineIdM2(static_cast<wchar_t*>(out), 50);
  return 0;
}

// The child modes come before InitGoogleTest, so a child prints only its fields and never runs the
// tests, which would start further children.
int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--print-m2-from-threads") {
    // Four threads ask at once; the identity object is built and m2 computed only once.
    wchar_t results[4][50] = {};
    HANDLE threads[4];
    for (int i = 0; i < 4; ++i) threads[i] = CreateThread(nullptr, 0, AskM2, results[i], 0, nullptr);
    // The threads write into rows on this stack, so all four must end before the rows are printed
    // or the function returns.
    WaitForMultipleObjects(4, threads, TRUE, INFINITE);
    for (int i = 0; i < 4; ++i) {
      CloseHandle(threads[i]);
      std::printf("m2_%d=%ls\n", i, results[i]);
    }
    return 0;
  }
  if (argc > 1 && std::string(argv[1]) == "--print-machine-ids") {
    wchar_t m[260] = {};
    wchar_t m2[50] = {};
    GetMachineIdM(m, 260);
    const long hr = GetMachineIdM2(m2, 50);
    // Field parses this layout: one name=value per line, with m first.
    std::printf("m=%ls\nm2=%ls\nhr=%ld\n", m, m2, hr);
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
