// Channels, installed version and the mapped-image version loader, against a redirected registry
// and real executables (a fixture with version 3.1.0.15, one without a version resource).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "util/path_util_win.h"
#include "util/product_names.h"
#include "util/product_state_win.h"
#include "util/version_info_win.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

using namespace test_support;

// These tests pin down how stored settings and version data are read back: first through registry
// getters and setters, then through version functions that return a size, raw bytes, fixed
// information or text. Registry tests start by creating a ScratchRegistry, so it is in place
// before the first read or write. Version tests take their expected bytes from the resource
// itself, loaded separately by ResourceBlock, and compare the reader's output with them. Output
// variables and the last-error code are usually preloaded with odd values, so a value left alone
// can be told from one that was written.
const std::wstring kVersioned = BesideTest(L"util_versioned.exe");
const std::wstring kUnversioned = BesideTest(L"util_unversioned.exe");

TEST(Channels, ReadAndWrittenUnderTheConfigKey) {
  ScratchRegistry scratch;
  EXPECT_EQ(GetChannel(), L"");
  EXPECT_EQ(GetNewChannel(), L"");
  EXPECT_EQ(GetInstalledVersion(), L"");

  // Both names are set before either is read, so a setter that wrote to the other's value would
  // show up.
  SetChannel(L"ab1");
  SetNewChannel(L"zz");
  EXPECT_EQ(GetChannel(), L"ab1");
  EXPECT_EQ(GetNewChannel(), L"zz");
  // Reading the value directly keeps a matching mistake in SetChannel and GetChannel from hiding a
  // wrong root, key, name or type.
  const RegValue raw = ReadRegValue(HKEY_CURRENT_USER, product::kOndrelConfigKey, L"channel");
  ASSERT_TRUE(raw.present);
  EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
  // Three characters are handed over without a terminator; the system itself adds one when
  // the character behind the data is a NUL, so 8 bytes may land.
  EXPECT_TRUE(raw.data.size() == 6u || raw.data.size() == 8u) << raw.data.size();
  // Six bytes are the three UTF-16 units of "ab1", so the comparison holds with or without a
  // stored terminator.
  EXPECT_EQ(memcmp(raw.data.data(), L"ab1", 6), 0);

  // The installed version is read from the uninstall key's DisplayVersion, not from the config key
  // that holds the channels.
  ASSERT_TRUE(RegSetStringValue(product::kOndrelUninstallKey, L"DisplayVersion", L"3.1.0.15"));
  EXPECT_EQ(GetInstalledVersion(), L"3.1.0.15");
}

// A value over the limit reads back as empty, not as a shortened prefix. With two-byte characters,
// 511 of them plus a terminator take 511 * 2 + 2 = 1024 bytes and fit; 512 fill all 1024 bytes and
// leave no room for the terminator.
TEST(Channels, LongValuesAreCutOffAt1024Bytes) {
  ScratchRegistry scratch;
  for (size_t length : {500u, 511u, 512u, 600u}) {
    const std::wstring channel(length, L'c');
    SetChannel(channel.c_str());
    const std::wstring expected = length <= 511 ? channel : L"";
    EXPECT_EQ(GetChannel(), expected) << length;
  }
}

TEST(RegistryValues, GuardsAndDefaults) {
  ScratchRegistry scratch;
  std::wstring out = L"unchanged";
  // A null fourth argument, an empty key path and a missing key all fail, and the caller's string
  // must survive each of these calls.
  EXPECT_FALSE(RegQueryStringValue(L"Software\\X", L"v", out, nullptr));
  EXPECT_FALSE(RegQueryStringValue(L"", L"v", out));
  EXPECT_FALSE(RegQueryStringValue(L"Software\\Missing", L"v", out));
  EXPECT_EQ(out, L"unchanged");
  EXPECT_FALSE(RegSetDwordValue(L"", L"v", 1));
  EXPECT_FALSE(RegSetStringValue(L"Software\\X", L"v", L"t", nullptr));

  ASSERT_TRUE(RegSetDwordValue(product::kOndrelConfigKey, L"instType", 1));
  RegValue raw = ReadRegValue(HKEY_CURRENT_USER, product::kOndrelConfigKey, L"instType");
  EXPECT_EQ(raw.type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(raw.data.size(), 4u);

  // A null value name addresses the key's unnamed default value, for writing and reading alike.
  ASSERT_TRUE(RegSetStringValue(L"Software\\TavrinPackDesk\\ondrel", nullptr, L"v"));
  EXPECT_TRUE(RegQueryStringValue(L"Software\\TavrinPackDesk\\ondrel", nullptr, out));
  EXPECT_EQ(out, L"v");
  ASSERT_TRUE(RegSetStringValue(product::kOndrelConfigKey, L"combo", L""));
  // The preset "x" shows that a stored empty string counts as a successful read and replaces the
  // old text, unlike a missing key.
  out = L"x";
  EXPECT_TRUE(RegQueryStringValue(product::kOndrelConfigKey, L"combo", out));
  EXPECT_EQ(out, L"");
}

TEST(SetupIdentity, PathAndVersionOfThisProgram) {
  const std::wstring path = GetSetupPath();
  wchar_t expected[MAX_PATH];
  GetModuleFileNameW(nullptr, expected, MAX_PATH);
  EXPECT_EQ(path, expected);
  EXPECT_EQ(GetSetupVersion(), L"0.0.0.0");  // the test program has no version resource
}

// The version block as the resource holds it, through the loader.
std::vector<uint8_t> ResourceBlock(const std::wstring& path) {
  std::vector<uint8_t> block;
  // Mapping the file as data runs none of its code. A failed load or a missing resource gives an
  // empty block, which the caller has to check.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  if (!module) return block;
  // Type 16 is RT_VERSION and 1 is the usual ID of the version resource.
  HRSRC info = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));
  if (info) {
    const uint8_t* data = static_cast<const uint8_t*>(LockResource(LoadResource(module, info)));
    // The resource pointer refers to the mapped module, so the bytes are copied before FreeLibrary
    // unmaps them.
    block.assign(data, data + SizeofResource(module, info));
  }
  FreeLibrary(module);
  return block;
}

TEST(VersionResource, SizeFollowsTheBlockLength) {
  const std::vector<uint8_t> block = ResourceBlock(kVersioned);
  // The size check comes first because the lines below index and compare raw bytes of the block.
  ASSERT_GE(block.size(), 44u);
  // The block's first two bytes hold its own length, low byte first.
  const uint16_t wLength = static_cast<uint16_t>(block[0] | (block[1] << 8));
  // Success must clear both the handle and the last-error code, hence the nonzero starting values.
  DWORD handle = 77;
  SetLastError(123);
  const DWORD size = ReadVersionInfoSize(kVersioned.c_str(), &handle);
  EXPECT_EQ(handle, 0u);
  EXPECT_EQ(GetLastError(), 0u);
  // The length is rounded up to a multiple of 4, doubled, and 4 is added for the "FE2X" mark. A
  // block of 673 bytes would give 676 * 2 + 4 = 1356.
  EXPECT_EQ(size, ((wLength + 3u) & ~3u) * 2 + 4);

  std::vector<uint8_t> buffer(size, 0xCC);
  ASSERT_TRUE(ReadVersionInfo(kVersioned.c_str(), 0, size, buffer.data()));
  EXPECT_EQ(memcmp(buffer.data(), block.data(), wLength), 0);
  EXPECT_EQ(memcmp(buffer.data() + wLength, "FE2X", 4), 0);

  // A buffer too small for the whole block gets a shortened copy with its length in front.
  std::vector<uint8_t> small(64, 0xCC);
  ASSERT_TRUE(ReadVersionInfo(kVersioned.c_str(), 0, 64, small.data()));
  // 28 is the largest multiple of 4 that fits by the same size rule: 28 * 2 + 4 = 60 is within 64,
  // while 32 would need 68.
  EXPECT_EQ(small[0] | (small[1] << 8), 28);
  // The comparison skips the first two bytes, since they now hold the shortened length.
  EXPECT_EQ(memcmp(small.data() + 2, block.data() + 2, 26), 0);
  EXPECT_EQ(memcmp(small.data() + 28, "FE2X", 4), 0);
  // The mark ends at 28 + 4 = 32, and the byte there must keep its fill value.
  EXPECT_EQ(small[32], 0xCC);

  SetLastError(0);
  EXPECT_FALSE(ReadVersionInfo(kVersioned.c_str(), 0, 7, small.data()));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
}

TEST(VersionResource, FilesWithoutAVersion) {
  TempFolder dir{L"util"};
  const std::wstring text = dir / L"notes.txt";
  ASSERT_TRUE(WriteFileBytes(text, "not an executable image"));
  struct Case {
    std::wstring path;
    DWORD error;
  } cases[] = {
      {text, ERROR_INVALID_DATA},
      {dir / L"missing.exe", ERROR_INVALID_DATA},
      {kUnversioned, 0},
  };
  // A size of 0 is ambiguous by itself; the error code separates an unusable file from a sound
  // image that merely has no version, which reports 0.
  for (const Case& c : cases) {
    SetLastError(999);
    EXPECT_EQ(ReadVersionInfoSize(c.path.c_str(), nullptr), 0u);
    EXPECT_EQ(GetLastError(), c.error);
  }
}

TEST(VersionResource, UnreadableResourceSectionIsInvalidData) {
  // Its resource pages map without access: reading them would fault.
  const std::wstring noRead = BesideTest(L"util_noread.exe");
  ASSERT_TRUE(PathExists(noRead));
  SetLastError(0);
  EXPECT_EQ(ReadVersionInfoSize(noRead.c_str(), nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_DATA));
  std::vector<uint8_t> buffer(4096);
  EXPECT_FALSE(ReadVersionInfo(noRead.c_str(), 0, 4096, buffer.data()));
  EXPECT_EQ(GetFileVersionString(noRead), L"0.0.0.0");
}

TEST(VersionResource, LockedFileGivesNoSize) {
  TempFolder dir{L"util"};
  const std::wstring copy = dir / L"locked.exe";
  ASSERT_TRUE(CopyFileW(kVersioned.c_str(), copy.c_str(), FALSE));
  // Share mode 0 makes other attempts to open the copy fail while this handle is held.
  HANDLE held = CreateFileW(copy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_EQ(ReadVersionInfoSize(copy.c_str(), nullptr), 0u);
  EXPECT_EQ(GetFileVersionString(copy), L"0.0.0.0");
  CloseHandle(held);
  // The same copy reads normally once released, so the lock caused the earlier result.
  EXPECT_EQ(GetFileVersionString(copy), L"3.1.0.15");
}

TEST(FileVersion, TextOfTheFixedInformation) {
  int major = -1, minor = -1, build = -1, revision = -1;
  EXPECT_EQ(GetFileVersionString(kVersioned, &major, &minor, &build, &revision), L"3.1.0.15");
  EXPECT_EQ(major, 3);
  EXPECT_EQ(minor, 1);
  EXPECT_EQ(build, 0);
  EXPECT_EQ(revision, 15);
  // An existing file without a version yields zeros and overwrites the outputs; a missing file or
  // empty path yields empty text and leaves them alone, as the 42 shows.
  EXPECT_EQ(GetFileVersionString(kUnversioned, &major), L"0.0.0.0");
  EXPECT_EQ(major, 0);
  major = 42;
  EXPECT_EQ(GetFileVersionString(BesideTest(L"no-such-file.exe"), &major), L"");
  EXPECT_EQ(GetFileVersionString(L""), L"");
  EXPECT_EQ(major, 42);

  VS_FIXEDFILEINFO info = {};
  ASSERT_TRUE(GetFixedFileInfo(kVersioned, info));
  EXPECT_EQ(info.dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts, high one first: 0x00030001 is 3 and 1, 0x0000000F is 0 and
  // 15.
  EXPECT_EQ(info.dwFileVersionMS, 0x00030001u);
  EXPECT_EQ(info.dwFileVersionLS, 0x0000000Fu);
}

}  // namespace
