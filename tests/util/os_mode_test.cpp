// The version record and the folder picker in a process that Wine presents as Windows XP (a
// per-program setting under HKCU\Software\Wine\AppDefaults) and in one with the prefix's default.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>

#include "tests/common/registry_values_win.h"
#include "tests/common/run_program_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

using namespace test_support;

// The probe copied under its own name, optionally presented as another Windows version.
class VersionedProbe {
 public:
  // A null windowsVersion writes no registry key, so the program sees the prefix's default. The
  // key is named after this copy of the probe, so the setting does not reach other programs.
  VersionedProbe(const std::wstring& name, const wchar_t* windowsVersion) : name_(name + L".exe") {
    exe_ = dir_ / name_;
    EXPECT_TRUE(CopyFileW(BesideTest(L"util_probe.exe").c_str(), exe_.c_str(), FALSE));
    if (windowsVersion) {
      key_ = L"Software\\Wine\\AppDefaults\\" + name_;
      // The size is in bytes and includes the terminator: "winxp" gives (5 + 1) * 2 = 12.
      WriteRegValue(HKEY_CURRENT_USER, key_.c_str(), L"Version", REG_SZ, windowsVersion,
                    static_cast<DWORD>((wcslen(windowsVersion) + 1) * 2));
    }
  }
  // key_ is empty when no version was set; an empty subkey would stand for HKEY_CURRENT_USER
  // itself, so the check must stay.
  ~VersionedProbe() {
    if (!key_.empty()) SHDeleteKeyW(HKEY_CURRENT_USER, key_.c_str());
  }

  std::wstring Run(const wchar_t* command) {
    const std::wstring out = dir_ / L"out.txt";
    // Removes the previous answer, so that a run that writes nothing cannot pass off an old one as
    // its own.
    DeleteFileW(out.c_str());
    EXPECT_EQ(RunToExit(exe_, std::wstring(command) + L" \"" + out + L"\""), 0u);
    const std::string bytes = ReadFileBytes(out);
    return std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  }

 private:
  TempFolder dir_{L"util"};
  std::wstring name_, exe_, key_;
};

std::wstring Unique(const wchar_t* what) {
  return std::wstring(L"uos-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

// The answer is a row of fields separated by '|': the name comes first, and the last six
// characters hold three flags.
TEST(OsMode, WindowsXpIsRecognisedAsBeforeVista) {
  VersionedProbe probe(Unique(L"xp"), L"winxp");
  const std::wstring os = probe.Run(L"os");
  EXPECT_EQ(os.substr(0, os.find(L'|')), L"Windows XP") << std::string(os.begin(), os.end());
  EXPECT_NE(os.find(L"|256|"), std::wstring::npos);
  EXPECT_EQ(os.substr(os.size() - 6), L"|1|0|0");  // filled, not Vista or later
}

TEST(OsMode, DefaultVersionIsVistaOrLater) {
  VersionedProbe probe(Unique(L"default"), nullptr);
  const std::wstring os = probe.Run(L"os");
  EXPECT_EQ(os.substr(os.size() - 6), L"|1|1|1");
}

TEST(OsMode, CancelledFolderPickerGivesEmptyOnEveryVersion) {
  ASSERT_NE(getenv("DISPLAY"), nullptr) << "no display (the tests run under one)";
  // The cast gives both list elements the same type; a plain nullptr beside a string would not let
  // the loop deduce one.
  for (const wchar_t* version : {static_cast<const wchar_t*>(nullptr), L"winxp"}) {
    VersionedProbe probe(Unique(version ? L"browse-xp" : L"browse"), version);
    // The brackets enclose the chosen path, so "[]" shows that it came back empty.
    EXPECT_EQ(probe.Run(L"browse"), L"[] cancelled") << (version ? "xp" : "default");
  }
}

}  // namespace
