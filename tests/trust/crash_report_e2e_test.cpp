// The built setup under Wine: a stand-in crash-report module beside it is loaded and its
// "Initialize" and "OnExiting" called only when the maker's base library (a stand-in beside the
// setup) is trusted and classifies the module as the maker's. Runs the extract-only mode, which
// passes through the same entry.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include <test_paths.h>

#include "tests/common/first_line.h"
#include "tests/common/run_program_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

using test_support::FirstLine;
using test_support::ReadFileBytes;
using test_support::TempFolder;
using test_support::WriteFileBytes;

// A setup of its own, built from the same sources but trusting this tree's test keys (the shipped
// setup trusts only the product keys, whose private halves nobody has).
const std::wstring kSetup = std::wstring(TRUST_SETUP_BIN_WIN) + L"\\OndrelSetup.exe";

std::wstring Standin(const wchar_t* name) { return std::wstring(TRUST_STANDINS_WIN) + L"\\" + name; }

// The setup trusts this tree's test keys only when it was configured with
// -DONDREL_TRUST_KEYS=<this tree>/trust-test-keys/test_keys.txt (the trust_e2e_setup target does).
bool SetupTrustsTestKeys() {
  return FirstLine(TRUST_SETUP_KEYS_INC) == "// Generated from " + std::string(TRUST_THIS_KEYS) + ".";
}

TEST(CrashReportHook, LoadedOnlyWhenTheTrustAnswersAreTrue) {
  ASSERT_NE(GetFileAttributesW(kSetup.c_str()), INVALID_FILE_ATTRIBUTES)
      << "the setup-trust tree has no OndrelSetup.exe";
  ASSERT_TRUE(SetupTrustsTestKeys())
      << "the setup-trust tree does not trust this tree's test keys (target trust_e2e_setup "
         "configures it with -DONDREL_TRUST_KEYS=" TRUST_THIS_KEYS ")";
  const struct {
    const char* name;
    const wchar_t* base;  // stand-in copied as TavrinBase.dll, or none
    const char* attrs;    // what the base library says about CrashReport.dll
    bool loaded;
  } cases[] = {
      {"no base library", nullptr, "5=0x30000", false},
      {"unsigned base library", L"base_full_unsigned.dll", "5=0x30000", false},
      {"resource-signed base library", L"base_full_resource.dll", "5=0x30000", false},
      {"trusted base library, the maker's module", L"base_full_trailer.dll", "5=0x30000", true},
      {"trusted base library, not the maker's", L"base_full_trailer.dll", "3=0x300", false},
  };
  for (const auto& c : cases) {
    TempFolder scratch(L"trust-e2e");
    const std::wstring& dir = scratch.path();
    ASSERT_TRUE(CopyFileW(kSetup.c_str(), (dir + L"\\OndrelSetup.exe").c_str(), FALSE));
    if (c.base) {
      ASSERT_TRUE(CopyFileW(Standin(c.base).c_str(), (dir + L"\\TavrinBase.dll").c_str(), FALSE));
    }
    const std::wstring module = dir + L"\\CrashReport.dll";
    ASSERT_TRUE(CopyFileW(Standin(L"crash_report_unsigned.dll").c_str(), module.c_str(), FALSE));
    ASSERT_TRUE(WriteFileBytes(module + L".attrs", c.attrs)) << c.name;
    test_support::RunToExit(dir + L"\\OndrelSetup.exe", L"\"--unzip=" + dir + L"\\out\" --silent");
    EXPECT_EQ(ReadFileBytes(dir + L"\\CrashReport.log"), c.loaded ? "Loaded\nInitialize\nOnExiting\n" : "")
        << c.name;
  }
}

}  // namespace
