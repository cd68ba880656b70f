// Path joining and comparison, volume file systems and the writability probe on real folders.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "util/path_util_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

using namespace test_support;

// Checks path handling first on plain strings and then against the disk. Joining and most
// comparisons need no existing file, while short names, file system names and the writability
// probe use real folders. CountProbes looks for leftovers of the probe by their name pattern, and
// the writability tests use it to show that the probe cleans up after itself and leaves other
// files alone.
TEST(CombinePathRules, JoinsLikeTheShell) {
  struct Case {
    const wchar_t *folder, *relative, *expected;
  } cases[] = {
      {L"C:/Program Files", L"/Utils/x.exe", L"C:\\Program Files\\Utils\\x.exe"},
      {L"C:\\Suite\\", L"Utils\\ModuleUpdate.exe", L"C:\\Suite\\Utils\\ModuleUpdate.exe"},
      {L"C:\\Suite", L"\\\\x.dll", L"C:\\Suite\\x.dll"},
      {L"C:\\a\\b", L"..\\c", L"C:\\a\\c"},
      {L"C:\\a", L".\\c", L"C:\\a\\c"},
      {L"C:\\a", L"D:\\full\\path", L"D:\\full\\path"},
  };
  for (const auto& c : cases) EXPECT_EQ(CombinePath(c.folder, c.relative), c.expected) << c.relative;
}

// The longest result is 259 characters, which with the terminator fills MAX_PATH: 3 + 250 + 1 + 5
// = 259 for "short". "longer.exe" would need 264 and gives an empty string, not a shortened path.
TEST(CombinePathRules, ResultsBeyondMaxPathAreEmpty) {
  const std::wstring folder = L"C:\\" + std::wstring(250, L'f');
  EXPECT_EQ(CombinePath(folder, L"short").size(), 259u);
  EXPECT_EQ(CombinePath(folder, L"longer.exe"), L"");
  // Inputs that are too long by themselves must also end in an empty result.
  EXPECT_EQ(CombinePath(L"C:\\" + std::wstring(2000, L'f'), L"x"), L"");
  EXPECT_EQ(CombinePath(L"C:\\x", std::wstring(2000, L'r')), L"");
}

TEST(SamePath, CaseDotsAndShortNames) {
  EXPECT_TRUE(IsSamePath(L"C:\\ABC\\x.exe", L"c:\\abc\\.\\x.exe"));
  EXPECT_TRUE(IsSamePath(L"C:\\abc\\sub\\..\\x.exe", L"C:\\ABC\\X.EXE"));
  EXPECT_FALSE(IsSamePath(L"C:\\abc\\x.exe", L"C:\\abc\\x.exe2"));
  EXPECT_FALSE(IsSamePath(L"C:\\abc", L"C:\\abc\\x.exe"));
  EXPECT_TRUE(IsPathPrefix(L"C:\\abc\\", L"C:\\abc\\x.exe"));
  // The prefix has to end at a component boundary: "C:\ab" matches the first characters of
  // "C:\abc" but names another folder.
  EXPECT_FALSE(IsPathPrefix(L"C:\\ab", L"C:\\abc\\x.exe"));
  // An empty path is the same as nothing and a prefix of nothing.
  EXPECT_FALSE(IsSamePath(L"", L""));
  EXPECT_FALSE(IsSamePath(L"", L"C:\\abc\\x.exe"));
  EXPECT_FALSE(IsPathPrefix(L"", L"C:\\abc\\x.exe"));

  TempFolder dir{L"util"};
  const std::wstring longName = dir / L"A long file name.executable";
  ASSERT_TRUE(WriteFileBytes(longName, "x"));
  wchar_t shortName[MAX_PATH] = {};
  ASSERT_GT(GetShortPathNameW(longName.c_str(), shortName, MAX_PATH), 0u);
  // Without a '~' the volume has made no separate short name, and the comparison below would prove
  // nothing.
  ASSERT_NE(std::wstring(shortName).find(L'~'), std::wstring::npos);
  EXPECT_TRUE(IsSamePath(shortName, longName));
  EXPECT_EQ(NormalizePath(shortName), NormalizePath(longName));
}

TEST(VolumeFileSystem, RootOfThePath) {
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  EXPECT_NE(GetVolumeFileSystem(windows), L"");
  // The first three characters are the drive root, such as "C:\"; a folder deeper down must give
  // the same answer as its root.
  EXPECT_EQ(GetVolumeFileSystem(std::wstring(windows).substr(0, 3)), GetVolumeFileSystem(windows));
  EXPECT_EQ(GetVolumeFileSystem(L"no such root"), L"");
}

// Returns 0 when nothing matches, and also when the folder cannot be searched.
size_t CountProbes(const std::wstring& folder) {
  size_t n = 0;
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((folder + L"\\HITTEST_*").c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  // FindFirstFileW has already delivered one match, so it is counted before the next is asked for.
  do ++n;
  while (FindNextFileW(find, &data));
  FindClose(find);
  return n;
}

TEST(Writability, ProbeLeavesNothingBehind) {
  TempFolder dir{L"util"};
  EXPECT_TRUE(IsDirectoryWritable(dir.path()));
  EXPECT_EQ(CountProbes(dir.path()), 0u);
  // A missing folder, a plain file and an empty path all count as not writable.
  EXPECT_FALSE(IsDirectoryWritable(dir / L"missing"));
  ASSERT_TRUE(WriteFileBytes(dir / L"file", "x"));
  EXPECT_FALSE(IsDirectoryWritable(dir / L"file"));
  EXPECT_FALSE(IsDirectoryWritable(L""));
}

TEST(Writability, ExistingProbeNamesAreNeitherTruncatedNorRemoved) {
  // Occupy the names the probe takes from the tick count over a stretch ahead, then probe inside
  // that stretch. A probe that returns only after the stretch (a machine under load) proves
  // nothing, so the set-up is made again; one that never runs inside fails the test.
  bool inside = false;
  for (int round = 0; round < 3 && !inside; ++round) {
    TempFolder dir{L"util"};
    // The 1500 ms lead leaves time to create the 500 files before the stretch begins.
    const DWORD start = GetTickCount() + 1500;
    const DWORD end = start + 500;
    for (DWORD t = start; t < end; ++t) {
      ASSERT_TRUE(WriteFileBytes(dir / (L"HITTEST_" + std::to_wstring(t) + L".tmp"), "keep"));
    }
    const size_t before = CountProbes(dir.path());
    while (static_cast<LONG>(GetTickCount() - start) < 0) Sleep(1);
    // The probe must still succeed although the names in this stretch are taken.
    EXPECT_TRUE(IsDirectoryWritable(dir.path()));
    // The signed difference stays right when the tick count wraps around, which a direct
    // comparison would not.
    inside = static_cast<LONG>(GetTickCount() - end) < 0;
    if (!inside) continue;
    EXPECT_EQ(CountProbes(dir.path()), before);
    // Reads every seventh file as a sample; the count above already shows that none was removed or
    // added.
    for (DWORD t = start; t < end; t += 7) {
      EXPECT_EQ(ReadFileBytes(dir / (L"HITTEST_" + std::to_wstring(t) + L".tmp")), "keep");
    }
  }
  EXPECT_TRUE(inside) << "the probe never ran inside the stretch of occupied names";
}

TEST(Writability, ReadOnlyFolderIsNotWritable) {
  TempFolder dir{L"util"};
  const std::wstring folder = dir / L"ro";
  ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
  ASSERT_TRUE(SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_READONLY));
  // Reads the attribute back, since setting it can succeed without effect.
  if (!(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_READONLY))
    GTEST_SKIP() << "Wine ignores FILE_ATTRIBUTE_READONLY on folders";
  EXPECT_FALSE(IsDirectoryWritable(folder));
  // Clears the attribute so that it cannot hinder the removal of the temporary folder.
  SetFileAttributesW(folder.c_str(), FILE_ATTRIBUTE_NORMAL);
}

}  // namespace
