// The built setup in window mode with a damaged skin archive, or a skin whose setup-window layout
// does not parse: no window can be built, the UI kit's failure line lands in the setup's log file
// under its own tag, and the exit code is the one the setup always gives.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "test_paths.h"
#include "tests/e2e/unzip_support_win.h"

using namespace unziptest;

namespace {

const std::wstring kSetup = std::wstring(ONDREL_SETUP_BIN_WIN) + L"\\OndrelSetup.exe";
const std::wstring kKitTag = L"[Ondrel - UiKit] ";

BOOL CALLBACK FirstLanguage(HMODULE, LPCWSTR, LPCWSTR, WORD language, LONG_PTR found) {
  *reinterpret_cast<WORD*>(found) = language;
  return FALSE;
}

// A copy of the built setup whose skin resource ("SKIN", 202) holds skin instead.
void CopySetupWithSkin(const std::wstring& path, const Bytes& skin) {
  ASSERT_TRUE(CopyFileW(kSetup.c_str(), path.c_str(), FALSE)) << GetLastError();
  WORD language = 0;
  HMODULE image = LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(image, nullptr) << GetLastError();
  EnumResourceLanguagesW(image, L"SKIN", MAKEINTRESOURCEW(202), FirstLanguage,
                         reinterpret_cast<LONG_PTR>(&language));
  FreeLibrary(image);
  ASSERT_NE(language, 0) << "the setup has no skin resource";
  HANDLE update = BeginUpdateResourceW(path.c_str(), FALSE);
  ASSERT_NE(update, nullptr) << GetLastError();
  ASSERT_TRUE(UpdateResourceW(update, L"SKIN", MAKEINTRESOURCEW(202), language,
                              const_cast<char*>(skin.data()), static_cast<DWORD>(skin.size())));
  ASSERT_TRUE(EndUpdateResourceW(update, FALSE)) << GetLastError();
}

TEST(DamagedSkin, WindowModeLogsTheKitsFailureAndEndsAsAlways) {
  const std::wstring logDir = L"OndrelSkinTest" + std::to_wstring(GetCurrentProcessId());
  const std::string notZip = "this is not a zip archive";
  const struct {
    const char* name;
    Bytes skin;
    const wchar_t* line;  // the start of the kit's line
  } cases[] = {
      {"not a zip", Bytes(notZip.begin(), notZip.end()), L"OpenSkinZip: resource 202"},
      {"layout cut off", ReadFileBytesOrFail(Widen(DAMAGED_SKINS) + L"\\layout_cut.zip"), L"layout "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.skin.empty());
    TempFolder dir(L"damaged-skin");
    const std::wstring exe = dir / L"OndrelSetup.exe";
    CopySetupWithSkin(exe, c.skin);
    EnableLog(dir.path(), L"OndrelSetup.exe", logDir);
    EXPECT_EQ(RunToExit(exe, L""), 0u);
    bool found = false;
    std::string lines;
    for (const std::wstring& line : LogLines(logDir, L"OndrelSetup.exe")) {
      lines += "  " + Narrow(line) + "\n";
      if (line.rfind(kKitTag + c.line, 0) == 0) found = true;
    }
    EXPECT_TRUE(found) << lines;
    RemoveTree(LogFolder(logDir));
  }
}

}  // namespace
