// The install engine's file, shortcut, resource and registry helpers against real files and a
// redirected registry.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "util/installer_api_win.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

using namespace test_support;

// Lets unique_ptr release blocks that have to go back through free.
struct FreeDeleter {
  void operator()(void* p) const { free(p); }
};
using Heap = std::unique_ptr<wchar_t, FreeDeleter>;

// Frees s once its text is copied, so the caller must not use the pointer again. The "<NULL>"
// marker makes an unexpected null show up in the failure message.
std::wstring Take(wchar_t* s) {
  Heap owner(s);
  return s ? std::wstring(s) : std::wstring(L"<NULL>");
}

TEST(Format, WideStringsAndGrowthSteps) {
  // The Microsoft runtime's meaning: %s is a wide string.
  EXPECT_EQ(Take(FormatAlloc(L"--%s=%s", L"from", L"lnk")), L"--from=lnk");
  // blockChars is the size of the returned block in characters, NUL included. Each heap buffer is
  // half as large again as the one before: 1000 characters need 1001, so 384, 576 and 864 fail and
  // 1296 holds them.
  struct Case {
    size_t length, blockChars;
  } cases[] = {
      {255, 256},    // fits the stack buffer: a copy of exactly its length
      {256, 384},    // the first heap buffer
      {1000, 1296},  // 384, 576, 864 are too small
  };
  for (const Case& c : cases) {
    const std::wstring text(c.length, L'x');
    wchar_t* block = FormatAlloc(L"%s", text.c_str());
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::wstring(block), text);
    // A result from the stack buffer is copied to its exact size, so 255 characters take a block
    // of 256. A longer result keeps the whole buffer it was formatted in.
    const size_t expected = c.length < 256 ? (c.length + 1) : c.blockChars;
    // _msize answers in bytes, hence the factor for wide characters.
    EXPECT_EQ(_msize(block), expected * sizeof(wchar_t)) << c.length;
    free(block);
  }
}

TEST(DirectoryTree, CreatesEveryMissingLevel) {
  TempFolder dir{L"util"};
  const std::wstring deep = dir / L"a\\b\\c";
  EXPECT_TRUE(CreateDirectoryTree(deep.c_str()));
  EXPECT_TRUE(PathIsDirectoryW(deep.c_str()));
  EXPECT_TRUE(CreateDirectoryTree(deep.c_str()));  // already there
  // Both kinds of slash separate levels, which the check with backslashes only confirms.
  const std::wstring mixed = dir / L"x/y\\z";
  EXPECT_TRUE(CreateDirectoryTree(mixed.c_str()));
  EXPECT_TRUE(PathIsDirectoryW((dir / L"x\\y\\z").c_str()));

  // A drive letter that maps to nothing.
  const DWORD drives = GetLogicalDrives();
  wchar_t missing[] = L"?:\\ondrel\\sub";
  for (wchar_t letter = L'Q'; letter <= L'Y'; ++letter) {
    // GetLogicalDrives sets bit 0 for A, so Q is bit 16. The first clear bit from Q to Y gives a
    // letter that is not in use.
    if (!(drives & (1u << (letter - L'A')))) {
      missing[0] = letter;
      break;
    }
  }
  // If all the letters tried are in use, the test stops here instead of calling the helper with
  // "?".
  ASSERT_NE(missing[0], L'?');
  EXPECT_FALSE(CreateDirectoryTree(missing));

  // A file in the way is not a folder, neither above the folder nor in its place.
  ASSERT_TRUE(WriteFileBytes(dir / L"file", "x"));
  EXPECT_FALSE(CreateDirectoryTree((dir / L"file\\sub").c_str()));
  EXPECT_FALSE(CreateDirectoryTree((dir / L"file").c_str()));
  EXPECT_FALSE(CreateDirectoryTree((dir / L"file\\").c_str()));
  EXPECT_FALSE(CreateDirectoryTree(L""));
}

TEST(WholeFile, WritesReplacesAndReportsSharingViolation) {
  TempFolder dir{L"util"};
  const std::wstring path = dir / L"f.bin";
  EXPECT_TRUE(WriteWholeFile(path.c_str(), "hello world", 11));
  EXPECT_EQ(ReadFileBytes(path), "hello world");
  // The shorter text shows that the file is replaced: writing over the start alone would leave
  // "byelo world".
  EXPECT_TRUE(WriteWholeFile(path.c_str(), "bye", 3));
  EXPECT_EQ(ReadFileBytes(path), "bye");
  // Null data with size 0 is accepted and leaves an empty file in place.
  EXPECT_TRUE(WriteWholeFile(path.c_str(), nullptr, 0));
  EXPECT_TRUE(PathExists(path));
  EXPECT_EQ(ReadFileBytes(path), "");

  // This handle shares the file for reading only, so opening it for writing fails as long as held
  // is open.
  HANDLE held = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  // Cleared so that the code checked below must come from the failing call and not from an earlier
  // one.
  SetLastError(0);
  EXPECT_FALSE(WriteWholeFile(path.c_str(), "x", 1));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  CloseHandle(held);
}

TEST(ShellLink, SavedLinkReadsBack) {
  TempFolder dir{L"util"};
  const std::wstring target = dir / L"app\\Ondrel.exe";
  ASSERT_TRUE(CreateDirectoryTree((dir / L"app").c_str()));
  ASSERT_TRUE(WriteFileBytes(target, "MZ"));
  const std::wstring link = dir / L"Ondrel.lnk";
  ASSERT_TRUE(CreateShellLink(link.c_str(), target.c_str(), L"--from=lnk", nullptr, 0));
  const std::wstring bare = dir / L"bare.lnk";
  ASSERT_TRUE(CreateShellLink(bare.c_str(), target.c_str(), nullptr, L"About", 0));
  // The link's folder has to exist already, as the helper does not create it.
  EXPECT_FALSE(CreateShellLink((dir / L"missing\\x.lnk").c_str(), target.c_str(), nullptr, nullptr, 0));

  // The test starts COM for its own shell objects only here, after the links have been saved.
  CoInitialize(nullptr);
  // The link saved with null arguments must read back with an empty argument string.
  for (const auto& [path, args] : {std::pair<std::wstring, std::wstring>{link, L"--from=lnk"}, {bare, L""}}) {
    IShellLinkW* shell = nullptr;
    ASSERT_TRUE(SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                           reinterpret_cast<void**>(&shell))));
    IPersistFile* file = nullptr;
    ASSERT_TRUE(SUCCEEDED(shell->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))));
    ASSERT_TRUE(SUCCEEDED(file->Load(path.c_str(), STGM_READ)));
    wchar_t text[MAX_PATH] = {};
    shell->GetPath(text, MAX_PATH, nullptr, 0);
    // Compared without regard to case, as the same Windows path may come back in different case.
    EXPECT_EQ(lstrcmpiW(text, target.c_str()), 0);
    shell->GetArguments(text, MAX_PATH);
    EXPECT_EQ(std::wstring(text), args);
    // The working directory was not passed to CreateShellLink; it comes from the folder of the
    // target.
    shell->GetWorkingDirectory(text, MAX_PATH);
    EXPECT_EQ(lstrcmpiW(text, (dir / L"app").c_str()), 0);
    // Both interfaces must be released before CoUninitialize below. The helper also sets the
    // pointer to null, as the check after it shows.
    ReleaseComPtr(file);
    ReleaseComPtr(shell);
    EXPECT_EQ(shell, nullptr);
  }
  CoUninitialize();
}

TEST(ShellFolderAndVersion, AnswerLikeTheSystem) {
  const std::wstring appData = Take(GetShellFolder(CSIDL_APPDATA, false));
  wchar_t expected[MAX_PATH] = {};
  ASSERT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, expected), S_OK);
  EXPECT_EQ(appData, expected);

  OSVERSIONINFOW info = {sizeof(info)};
  // IsVistaOrLater is compared with what the system tells this same process, so the test holds on
  // whichever version it runs.
  ASSERT_TRUE(GetVersionExW(&info));
  EXPECT_EQ(IsVistaOrLater(), info.dwMajorVersion >= 6);
}

TEST(RcData, MissingResourceIsAllZero) {
  const RcDataBlock block = LoadRcData(205);  // the test program embeds no payload
  EXPECT_EQ(block.handle, nullptr);
  EXPECT_EQ(block.size, 0u);
  EXPECT_EQ(block.data, nullptr);
}

// A length of -1 means up to the NUL, and 0 gives an allocated empty string. Null input gives
// null, which callers can tell from empty text.
TEST(MultiByte, ConversionCases) {
  EXPECT_EQ(Utf8ToWide(nullptr, -1), nullptr);
  EXPECT_EQ(Take(Utf8ToWide("", -1)), L"");
  EXPECT_EQ(Take(Utf8ToWide("abc", 0)), L"");
  EXPECT_EQ(Take(Utf8ToWide("abc", -1)), L"abc");
  // A counted name without its NUL, as the payload stores entry names.
  const char name[] = "Utils/\xE4\xB8\xAD\xE6\x96\x87.txtGARBAGE";
  // The count is in bytes: 6 for "Utils/", 3 for each of the two Chinese characters and 4 for
  // ".txt" make 16, so the text behind it stays out.
  EXPECT_EQ(Take(Utf8ToWide(name, 16)), L"Utils/\u4E2D\u6587.txt");
  // The code page comes before the length here; both are plain numbers, so swapping them would
  // still compile.
  EXPECT_EQ(Take(MultiByteToWide("A\xE9", 1252, 2)), L"A\u00E9");
}

TEST(RegistryStrings, ReadAndWriteUnderARedirectedHive) {
  ScratchRegistry scratch;
  const wchar_t* key = L"Software\\OndrelTest\\Values";

  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, L"five", L"abcde"));
  RegValue raw = ReadRegValue(HKEY_CURRENT_USER, key, L"five");
  ASSERT_TRUE(raw.present);
  EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
  // Five characters and the NUL are six wide characters of two bytes each.
  EXPECT_EQ(raw.data.size(), 12u);  // the terminating NUL is stored
  EXPECT_EQ(Take(RegReadString(HKEY_CURRENT_USER, key, L"five")), L"abcde");

  // A null name stands for the key's default value, in writing as in reading.
  EXPECT_TRUE(RegWriteString(HKEY_CURRENT_USER, key, nullptr, L"default"));
  EXPECT_EQ(Take(RegReadString(HKEY_CURRENT_USER, key, nullptr)), L"default");

  EXPECT_TRUE(RegWriteDword(HKEY_CURRENT_USER, key, L"instType", 1));
  raw = ReadRegValue(HKEY_CURRENT_USER, key, L"instType");
  ASSERT_TRUE(raw.present);
  EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD));
  ASSERT_EQ(raw.data.size(), 4u);
  // The DWORD is stored with its low byte first, so the 1 is in byte 0.
  EXPECT_EQ(raw.data[0], 1);

  // A missing value, a missing key and a null root all give null, never an empty string.
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key, L"absent"), nullptr);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, L"Software\\OndrelTest\\NoSuchKey", L"x"), nullptr);
  EXPECT_EQ(RegReadString(nullptr, key, L"five"), nullptr);
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key, L"five"), nullptr);  // not retried into HKCU
}

TEST(RegistryStrings, MachineValuesOfThe64BitViewAreFound) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  // The test prefix is a 64-bit one (tests/wine-prefix.sh), so this 32-bit test runs under WOW64.
  ASSERT_TRUE(wow64) << "no 64-bit registry view: the prefix is not a 64-bit one";
  // The real machine hive, in a scratch key of its own that exists only in the 64-bit view.
  const std::wstring key = L"Software\\OndrelUtilTest64-" + std::to_wstring(GetCurrentProcessId());
  HKEY created;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &created, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes: ten characters and the NUL, two bytes each, make 22.
  RegSetValueExW(created, L"only64", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"sixty-four"), 22);
  RegCloseKey(created);
  HKEY view32;
  // A 32-bit process sees the 32-bit view of HKLM\Software by default. The key must be missing
  // there, or the next read would not prove that the 64-bit view is searched.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ, &view32), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Take(RegReadString(HKEY_LOCAL_MACHINE, key.c_str(), L"only64")), L"sixty-four");
  EXPECT_EQ(RegReadString(HKEY_LOCAL_MACHINE, key.c_str(), L"absent"), nullptr);
  // The same layout under the user hive is not looked up twice.
  HKEY user;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, key.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &user, nullptr),
      ERROR_SUCCESS);
  RegCloseKey(user);
  EXPECT_EQ(RegReadString(HKEY_CURRENT_USER, key.c_str(), L"only64"), nullptr);
  RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str());
  HKEY software;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software", 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &software),
            ERROR_SUCCESS);
  // RegDeleteKeyW takes no view flag, so the key is deleted relative to a parent opened in the
  // 64-bit view. substr(9) drops "Software\", which is nine characters long.
  RegDeleteKeyW(software, key.substr(9).c_str());
  RegCloseKey(software);
}

// The cases store raw bytes, since RegWriteString would add the NUL. In "odd", 5 bytes hold two
// whole characters and the low byte of a third; the missing high byte reads as zero and gives "c".
TEST(RegistryStrings, OddOrUnterminatedDataIsTerminatedInsideTheBuffer) {
  ScratchRegistry scratch;
  const wchar_t* key = L"Software\\OndrelTest\\Raw";
  struct Case {
    const wchar_t* name;
    const char* bytes;
    DWORD size;
    std::wstring expected;
  } cases[] = {
      {L"odd", "a\0b\0c", 5, std::wstring(L"ab") + wchar_t(L'c')},
      // The character behind the data is not NUL, so the system stores no terminator either.
      {L"unterminated", "a\0b\0X\0", 4, L"ab"},
      {L"one byte", "z", 1, L"z"},
      {L"empty", "", 0, L""},
  };
  for (const Case& c : cases) {
    WriteRegValue(HKEY_CURRENT_USER, key, c.name, REG_SZ, c.bytes, c.size);
    const std::wstring got = Take(RegReadString(HKEY_CURRENT_USER, key, c.name));
    EXPECT_EQ(got, c.expected) << c.size;
  }
  // Binary data is returned as text all the same (the type is not tested).
  const unsigned char binary[] = {'h', 0, 'i', 0, 0, 0};
  WriteRegValue(HKEY_CURRENT_USER, key, L"binary", REG_BINARY, binary, sizeof(binary));
  EXPECT_EQ(Take(RegReadString(HKEY_CURRENT_USER, key, L"binary")), L"hi");
}

}  // namespace
