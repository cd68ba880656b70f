// The built setup's statistics against the local HTTPS recorder: a setup built with its
// statistics host on 127.0.0.1 (the e2e-only setup tree, see stats.cmake) is run silently for a
// fresh install and an update, in extract-only mode, and against a closed port and a server that
// never answers. Each run builds on the state the one before left, so they run as one sequence.
#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <string>
#include <vector>

#include <build_settings.h>
#include <test_paths.h>

#include "machineid/machine_id_m2.h"
#include "stats/stat_transport.h"
#include "tests/common/recorder_support.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/e2e/e2e_support_win.h"

using namespace test_support;
using e2e::kAppPathKey;
using e2e::kProductKey;
using e2e::kUninstallKey;
using e2e::shellFolder;

namespace {

std::string sysver() {
  using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOW*);
  auto rtlGetVersion = reinterpret_cast<RtlGetVersionFn>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlGetVersion")));
  OSVERSIONINFOW v = {};
  v.dwOSVersionInfoSize = sizeof(v);
  rtlGetVersion(&v);
  return std::to_string(v.dwMajorVersion) + "." + std::to_string(v.dwMinorVersion) + "." +
         std::to_string(v.dwBuildNumber);
}

std::string pa() {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  return wow64 ? "x64" : "x86";
}

// The request line without its m and m2 values, which the test checks by their form.
struct Parsed {
  std::string masked;
  std::string m, m2;
};

Parsed parse(const std::string& line) {
  static const std::regex ids("&m=([^&]*)&m2=([^&]*)&");
  Parsed p;
  std::smatch match;
  if (std::regex_search(line, match, ids)) {
    p.m = match[1];
    p.m2 = match[2];
    p.masked = line.substr(0, match.position(0)) + "&m=<m>&m2=<m2>&" + match.suffix().str();
  } else {
    p.masked = line;
  }
  return p;
}

bool m2CheckByteHolds(const std::string& m2) {
  std::wstring wide(m2.begin(), m2.end());
  std::vector<uint8_t> data(
      reinterpret_cast<const uint8_t*>(wide.c_str()),
      reinterpret_cast<const uint8_t*>(wide.c_str()) + (wide.size() + 1) * sizeof(wchar_t));
  std::wstring value;
  return machineid::ValidateM2Cache(
      REG_SZ, data.data(), data.size(), [](const std::wstring& w) { return std::string(w.begin(), w.end()); },
      &value);
}

class StatsEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    appData_ = shellFolder(CSIDL_APPDATA);
    programs_ = shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel";
    cleanProfile();
    setup_ = work_ / L"OndrelSetup_ab12.exe";
    ASSERT_TRUE(CopyFileW(ONDREL_STATS_SETUP_BIN_WIN L"\\OndrelSetup.exe", setup_.c_str(), FALSE))
        << "the statistics setup tree has no OndrelSetup.exe";
  }
  void TearDown() override { cleanProfile(); }

  void cleanProfile() {
    e2e::deleteProductKeys();
    RemoveTree(appData_ + L"\\Ondrel");
    RemoveTree(programs_);
  }

  DWORD runSetup(const std::wstring& args, const char* what) {
    return e2e::runToExitTimed(setup_, args, what);
  }

  // Starts the recorder for this test's setup: its port goes to the setup, the test CA into the prefix.
  ::testing::AssertionResult Listen(LocalRecorder& recorder, int lifetimeSeconds) {
    RecorderOptions options;
    options.lifetimeSeconds = lifetimeSeconds;
    if (!recorder.Start(options)) return ::testing::AssertionFailure() << "the recorder did not come up";
    SendStatsSetupTo(recorder.Port());
    if (!InstallTestCa()) return ::testing::AssertionFailure() << "the test CA could not be installed";
    return ::testing::AssertionSuccess();
  }

  TempFolder work_{L"stats-e2e"};
  std::wstring appData_, programs_, setup_;
};

TEST_F(StatsEndToEnd, SilentInstallAndUpdateReportOnceEachAndExtractOnlyNever) {
  LocalRecorder recorder;
  ASSERT_TRUE(Listen(recorder, 240));

  const std::string tail =
      "&ver=" ONDREL_VERSION_STRING "&sysver=" + sysver() + "&pa=" + pa() + "&s1=0&s2=0&com=&nb=0";

  // 1. A fresh install: one report 3, the channel from the file name, no first channel yet.
  ASSERT_EQ(runSetup(L"--silent", "fresh silent install"), 0u);
  std::vector<std::string> lines = recorder.WaitForRequests(1);
  ASSERT_EQ(lines.size(), 1u);
  std::printf("recorded: %s\n", lines[0].c_str());
  Parsed fresh = parse(lines[0]);
  EXPECT_EQ(fresh.masked, "GET /guard/instcomp.htm?soft=2021092913&m=<m>&m2=<m2>&pid=ab12&ipartner=" + tail +
                              "&status=3&error=0 nocookie");
  EXPECT_TRUE(std::regex_match(fresh.m, std::regex("[0-9a-f]{32}"))) << fresh.m;
  EXPECT_EQ(fresh.m2.size(), 44u) << fresh.m2;
  EXPECT_TRUE(m2CheckByteHolds(fresh.m2)) << fresh.m2;

  // 2. An update with a channel from the command line that holds delimiters: report 6, the channel
  // encoded, the first channel now from the registry.
  ASSERT_EQ(runSetup(L"--silent \"--from=z z&x\"", "silent update"), 0u);
  lines = recorder.WaitForRequests(2);
  ASSERT_EQ(lines.size(), 2u);
  Parsed update = parse(lines[1]);
  EXPECT_EQ(update.masked,
            "GET /guard/instcomp.htm?soft=2021092913&m=<m>&m2=<m2>&pid=z%20z%26x&ipartner=ab12" + tail +
                "&status=6&error=0 nocookie");
  EXPECT_EQ(update.m, fresh.m);
  EXPECT_EQ(update.m2, fresh.m2);

  // 3. Extract-only: no report at all.
  TempFolder unzipped(L"stats-unzip");
  EXPECT_EQ(runSetup(L"--unzip=" + unzipped.path(), "extract-only"), 1u);
  Sleep(500);
  EXPECT_EQ(recorder.Requests().size(), 2u);
  recorder.Stop();

  // 4. Nobody listening, then a server that never answers: the setup still ends with its usual
  // code, bounded by its own exit waits.
  const int closed = ClosedPort();
  ASSERT_GT(closed, 0);
  SendStatsSetupTo(closed);
  EXPECT_EQ(runSetup(L"--silent", "silent update, statistics port closed"), 0u);
  LocalRecorder silent;
  RecorderOptions quiet;
  quiet.mode = "silent";
  quiet.lifetimeSeconds = 30;
  ASSERT_TRUE(silent.Start(quiet));
  SendStatsSetupTo(silent.Port());
  EXPECT_EQ(runSetup(L"--silent", "silent update, statistics server silent"), 0u);
  EXPECT_EQ(silent.Requests(), std::vector<std::string>{"CONNECT - nocookie"});
  silent.Stop();
}

// Only the test build takes its port from the environment: the shipped setup holds no trace of
// the variable, the statistics setup does (so the search would find it).
TEST(StatsEndpoint, OnlyTheTestSetupReadsItsPortFromTheEnvironment) {
  const std::wstring name = kTestStatsPortVariable;
  const std::string utf16(reinterpret_cast<const char*>(name.data()), name.size() * sizeof(wchar_t));
  const std::string shipped = ReadFileBytes(ONDREL_SETUP_BIN_WIN L"\\OndrelSetup.exe");
  const std::string test = ReadFileBytes(ONDREL_STATS_SETUP_BIN_WIN L"\\OndrelSetup.exe");
  ASSERT_FALSE(shipped.empty());
  ASSERT_FALSE(test.empty());
  EXPECT_EQ(shipped.find(utf16), std::string::npos) << "the shipped setup names the test port variable";
  EXPECT_NE(test.find(utf16), std::string::npos);
}

TEST_F(StatsEndToEnd, ChannelWithPathAndQuoteCharactersArrivesEncodedOnTheFixedPath) {
  LocalRecorder recorder;
  ASSERT_TRUE(Listen(recorder, 120));

  // The channel a/../b"c\d: dot segments, a slash, a quote and a backslash.
  const std::string encoded = "a%2F..%2Fb%22c%5Cd";
  ASSERT_EQ(runSetup(L"--silent \"--from=a/../b\\\"c\\d\"", "silent install, channel with path characters"),
            0u);
  std::vector<std::string> lines = recorder.WaitForRequests(1);
  ASSERT_EQ(lines.size(), 1u);
  std::printf("recorded: %s\n", lines[0].c_str());
  EXPECT_EQ(lines[0].rfind("GET /guard/instcomp.htm?soft=2021092913&m=", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("&pid=" + encoded + "&ipartner=&"), std::string::npos) << lines[0];

  // The channel is stored as given, so the next run sends it as the first channel, encoded the same way.
  ASSERT_EQ(runSetup(L"--silent --from=next", "silent update"), 0u);
  lines = recorder.WaitForRequests(2);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1].rfind("GET /guard/instcomp.htm?soft=2021092913&m=", 0), 0u) << lines[1];
  EXPECT_NE(lines[1].find("&pid=next&ipartner=" + encoded + "&"), std::string::npos) << lines[1];
  recorder.Stop();
}

TEST_F(StatsEndToEnd, ChannelThatUtf8CannotCarryFallsBackToTheFileName) {
  LocalRecorder recorder;
  ASSERT_TRUE(Listen(recorder, 120));

  // An unpaired surrogate: through UTF-8 it would silently become U+FFFD and be stored so.
  ASSERT_EQ(runSetup(L"--silent --from=x\xDC00y", "silent install, channel with an unpaired surrogate"), 0u);
  std::vector<std::string> lines = recorder.WaitForRequests(1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("&pid=ab12&ipartner=&"), std::string::npos) << lines[0];
  EXPECT_EQ(ReadRegValue(HKEY_CURRENT_USER, kProductKey + L"\\Config", L"newChannel").text(), L"ab12");
  recorder.Stop();
}

}  // namespace
