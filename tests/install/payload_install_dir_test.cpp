// The install folder: its default from the tray program's application path or the roaming
// application-data folder, and the folder choice's length limit. HKEY_CURRENT_USER and
// HKEY_LOCAL_MACHINE are mapped onto scratch keys for the whole test.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "install/extract_files.h"
#include "install/install_steps_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "util/installer_api_win.h"
#include "util/product_names.h"

namespace {

class InstallDirTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The returned string belongs to the caller and is released with free once the default folder
    // has been built from it.
    wchar_t* appData = GetShellFolder(CSIDL_APPDATA, false);
    ASSERT_NE(appData, nullptr);
    defaultDir_ = std::wstring(appData) + L"\\Ondrel";
    free(appData);
  }

  // A failed assertion ends only this helper; the test is marked as failed but goes on.
  void SetAppPath(const std::wstring& folder) {
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, product::kAppPathKey, L"Path", folder.c_str()));
  }

  test_support::ScratchRegistry registry_;
  test_support::TempFolder existingFolder_{L"installdir"};
  // Members are initialised in the order of their declaration, so the temporary folder has to
  // stand before the path taken from it.
  const std::wstring existing_ = existingFolder_.path();
  std::wstring defaultDir_;
};

}  // namespace

TEST_F(InstallDirTest, DefaultFollowsAnExistingApplicationPath) {
  struct Case {
    const char* what;
    bool setPath;
    std::wstring path;
    std::wstring want;
  };
  const Case cases[] = {
      {"fresh machine", false, L"", defaultDir_},
      {"application path of an existing folder", true, existing_, existing_},
      {"application path of a folder that is gone", true, existing_ + L"\\gone", defaultDir_},
      {"empty application path", true, L"", defaultDir_},
      {"application path too long", true, existing_ + L"\\" + std::wstring(300, L'x'), defaultDir_},
  };
  for (const Case& c : cases) {
    // Removes the path left by the previous case; otherwise the cases that set none would still
    // find it.
    SHDeleteKeyW(HKEY_CURRENT_USER, product::kAppPathKey);
    if (c.setPath) SetAppPath(c.path);
    EXPECT_TRUE(initInstallDir()) << c.what;
    EXPECT_EQ(std::wstring(getInstallDir()), c.want) << c.what;
  }
}

TEST_F(InstallDirTest, ChosenFolderIsTakenWholeOrNotAtAll) {
  ASSERT_TRUE(initInstallDir());
  // A null choice succeeds and leaves the folder as it was.
  EXPECT_TRUE(setInstallDir(nullptr));
  EXPECT_EQ(std::wstring(getInstallDir()), defaultDir_);

  // The drive prefix has 3 characters, so the whole path has 3 + 256 = 259, which with its
  // terminator fills the 260 of MAX_PATH.
  const std::wstring longest = L"C:\\" + std::wstring(kInstallDirMax - 3, L'a');
  ASSERT_EQ(longest.size(), 259u);
  EXPECT_TRUE(setInstallDir(longest.c_str()));
  EXPECT_EQ(std::wstring(getInstallDir()), longest);

  // At 260 characters the choice is refused, and the earlier folder must remain whole, neither cut
  // nor cleared.
  const std::wstring tooLong = longest + L"b";
  EXPECT_FALSE(setInstallDir(tooLong.c_str()));
  EXPECT_EQ(std::wstring(getInstallDir()), longest);

  EXPECT_TRUE(setInstallDir(L"D:\\Programs\\Ondrel"));
  EXPECT_EQ(std::wstring(getInstallDir()), L"D:\\Programs\\Ondrel");
}
