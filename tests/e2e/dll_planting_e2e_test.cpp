// The built setup started from a folder where DLLs named after system DLLs were planted, as in a
// download folder, with Wine told to prefer a DLL of those names from the program's folder (the
// list and the overrides: dll_planting.cmake). A silent install, an extract-only run and window
// mode, with its folder picker opened and cancelled, each load none of them and still work: with
// the search restricted, and again with the setup that finds no search flags, as on Windows XP.
// The setups built to report to 127.0.0.1 send their statistics over TLS to the local recorder
// in silent and window mode, and the recorder must have them: the TLS path was taken.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

#include <test_paths.h>

#include "app/setup_app.h"
#include "install/install_status.h"
#include "install/setup_helper.h"
#include "tests/common/recorder_support.h"
#include "tests/common/run_program_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/ui_driver_win.h"
#include "tests/common/utf8_text_win.h"
#include "tests/e2e/e2e_support_win.h"
#include "tests/e2e/planted_marker.h"
#include "ui/setup_wnd_win.h"
#include "util/product_names.h"

using namespace test_support;
using e2e::shellFolder;

namespace {

const std::wstring kMarker = ONDREL_TEST_BIN_WIN L"\\e2e_planted_marker.dll";
const std::wstring kProbe = ONDREL_TEST_BIN_WIN L"\\e2e_planting_probe.exe";

// The planted names, without ".dll".
std::vector<std::wstring> PlantedNames() {
  std::vector<std::wstring> names;
  const std::wstring csv = PLANTED_DLLS;
  for (size_t at = 0; at <= csv.size();) {
    const size_t comma = std::min(csv.find(L',', at), csv.size());
    names.push_back(csv.substr(at, comma - at));
    at = comma + 1;
  }
  return names;
}
const std::vector<std::wstring> kPlanted = PlantedNames();

void CleanProfile() {
  e2e::deleteProductKeys();
  RemoveTree(shellFolder(CSIDL_APPDATA) + L"\\Ondrel");
  RemoveTree(shellFolder(CSIDL_PROGRAMS) + L"\\Ondrel");
  DeleteFileW((shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Ondrel.lnk").c_str());
}

class DllPlanting : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(FileExists(kMarker));
    CleanProfile();
    for (const std::wstring& name : kPlanted) {
      ASSERT_TRUE(CopyFileW(kMarker.c_str(), (folder_ / (name + L".dll")).c_str(), FALSE));
    }
  }
  void TearDown() override { CleanProfile(); }

  // "name.dll by C:\...\host.exe" for every marker that was loaded since the last call; the
  // records are removed.
  std::vector<std::string> TakeLoads() {
    std::vector<std::string> loads;
    for (const std::wstring& name : kPlanted) {
      const std::wstring record = folder_ / (name + L".dll.loaded");
      if (!FileExists(record)) continue;
      loads.push_back(Narrow(name + L".dll by " + e2e::readUtf16File(record)));
      DeleteFileW(record.c_str());
    }
    return loads;
  }

  static std::string Listed(const std::vector<std::string>& loads) {
    std::string text;
    for (const std::string& l : loads) text += "\n  " + l;
    return text;
  }

  TempFolder folder_{L"planted"};
};

// A setup build, and the system it stands for under Wine.
struct SetupBuild {
  const char* name;
  const wchar_t* bin;
  // Built to report to 127.0.0.1 on the port its environment names (the statistics setups); the
  // shipped setup's statistics host does not resolve here, so its requests never reach TLS.
  bool reportsToRecorder;
};

void PrintTo(const SetupBuild& build, std::ostream* out) { *out << build.name; }

// The shipped setup and the statistics setup restrict the search (Wine has the search flags in
// every version mode); the last one finds no SetDefaultDllDirectories and no AddDllDirectory, as
// on Windows XP and on a Windows 7 without its loader update (ONDREL_DLL_SEARCH_TEST_WITHOUT_FLAGS).
const SetupBuild kSetupBuilds[] = {
    {"Restricted", ONDREL_SETUP_BIN_WIN, false},
    {"RestrictedOverTls", STATS_SETUP_BIN_WIN, true},
    {"WithoutSearchFlagsOverTls", NO_SEARCH_FLAGS_SETUP_BIN_WIN, true},
};

// The cases that run the built setup, once per build, copied into the folder with the markers.
class PlantedSetup : public DllPlanting, public ::testing::WithParamInterface<SetupBuild> {
 protected:
  void SetUp() override {
    DllPlanting::SetUp();
    const std::wstring built = std::wstring(GetParam().bin) + L"\\OndrelSetup.exe";
    ASSERT_TRUE(FileExists(built)) << "build the setup trees first: " << Narrow(built);
    ASSERT_TRUE(CopyFileW(built.c_str(), setup_.c_str(), FALSE));
    if (GetParam().reportsToRecorder) {
      RecorderOptions options;
      options.lifetimeSeconds = 120;
      ASSERT_TRUE(recorder_.Start(options)) << "the recorder did not come up";
      SendStatsSetupTo(recorder_.Port());
      ASSERT_TRUE(InstallTestCa()) << "the test CA could not be installed";
    }
  }

  // Reporting builds: the recorder holds exactly the reports given ("status=N&error=0"), each a
  // statistics request that came over TLS. Other builds send nowhere that answers.
  void ExpectReportsReceived(const std::vector<std::string>& reports) {
    if (!GetParam().reportsToRecorder) return;
    const std::vector<std::string> lines = recorder_.WaitForRequests(reports.size());
    ASSERT_EQ(lines.size(), reports.size()) << "requests received:" << Listed(lines);
    static const std::regex request(
        "GET /guard/instcomp\\.htm\\?soft=[^ ]*&(status=[0-9]+&error=[0-9]+) nocookie");
    for (size_t i = 0; i < lines.size(); ++i) {
      std::smatch match;
      EXPECT_TRUE(std::regex_match(lines[i], match, request) && match[1] == reports[i]) << lines[i];
    }
  }

  const std::wstring setup_ = folder_ / L"OndrelSetup.exe";
  LocalRecorder recorder_;
};

// Without this the other cases would prove nothing: a program in the folder that loads a name by
// itself, in the unrestricted search order, gets the marker.
TEST_F(DllPlanting, EveryMarkerIsLoadedByAPlainLoadFromTheFolder) {
  const std::wstring probe = folder_ / L"probe.exe";
  ASSERT_TRUE(CopyFileW(kProbe.c_str(), probe.c_str(), FALSE));
  for (const std::wstring& name : kPlanted) {
    EXPECT_EQ(RunToExit(probe, L"load " + name + L".dll"), kPlantedMarkerExit) << Narrow(name);
    const std::vector<std::string> loads = TakeLoads();
    EXPECT_EQ(loads.size(), 1u) << Narrow(name) << ":" << Listed(loads);
  }
}

// Where the search cannot be restricted (Windows XP, Windows 7 without the update), the delay-load
// hook and the preloads alone keep the planted copies out: a program that preloads as the setup
// does and calls into every delay-loaded DLL, without restricting the search, loads no marker.
TEST_F(DllPlanting, DelayLoadsTakeTheSystemCopiesAlsoWithoutTheRestriction) {
  const std::wstring probe = folder_ / L"probe.exe";
  ASSERT_TRUE(CopyFileW(kProbe.c_str(), probe.c_str(), FALSE));
  EXPECT_EQ(RunToExit(probe, L"delayed"), 0u) << "a delay-loaded DLL is not the system's (see the output)";
  const std::vector<std::string> loads = TakeLoads();
  EXPECT_TRUE(loads.empty()) << "planted DLLs loaded:" << Listed(loads);
}

TEST_P(PlantedSetup, ExtractOnlyLoadsNoneAndExtracts) {
  const std::wstring target = folder_ / L"out";
  EXPECT_EQ(RunToExit(setup_, L"\"--unzip=" + target + L"\""), 1u);
  const std::vector<std::string> loads = TakeLoads();
  EXPECT_TRUE(loads.empty()) << "planted DLLs loaded:" << Listed(loads);
  for (const wchar_t* file : {L"Ondrel.exe", L"OndrelTray.exe", L"uninst.exe", L"readme.txt"}) {
    EXPECT_TRUE(FileExists(target + L"\\" + file)) << Narrow(file);
  }
  ExpectReportsReceived({});
}

TEST_P(PlantedSetup, SilentInstallLoadsNoneAndInstalls) {
  EXPECT_EQ(RunToExit(setup_, L"--silent"), 0u);
  const std::wstring dir = shellFolder(CSIDL_APPDATA) + L"\\Ondrel";
  EXPECT_TRUE(FileExists(dir + L"\\Ondrel.exe"));
  // The tray program is started at the end of the install; it records its start.
  const std::wstring started = dir + L"\\OndrelTray.exe.started.txt";
  for (int i = 0; i < 200 && !FileExists(started); ++i) Sleep(50);
  EXPECT_TRUE(FileExists(started)) << "the tray program was not started";
  const std::vector<std::string> loads = TakeLoads();
  EXPECT_TRUE(loads.empty()) << "planted DLLs loaded:" << Listed(loads);
  // A fresh install's one report, sent before the setup ended.
  ExpectReportsReceived({"status=3&error=0"});
}

// The browse button's centre as this process lays out the same skin (on a scratch registry: a
// fresh machine, so the window opens on the install page as the setup's does).
POINT BrowseButtonCenter() {
  POINT center{-1, -1};
  ScratchRegistry registry;
  setSetupHost(&SetupAppHost());
  SetupApp::Instance().SetReportEnabled(false);
  StartKitForTest(100);
  EXPECT_TRUE(createSetupWindow());
  HWND h = FindWindowW(product::kSetupWndClassName, nullptr);
  if (ui::Window* w = h ? ui::Window::FromHWND(h) : nullptr) {
    center = CenterOf(w, L"btn_browse");
    DestroyWindow(h);
  }
  Pump();
  ui::StopKit();
  return center;
}

// A click whose handler runs a modal loop (the picker): posted, so this thread does not wait for it.
void PostClick(HWND window, POINT at) {
  const LPARAM lp = MAKELPARAM(at.x, at.y);
  PostMessageW(window, WM_MOUSEMOVE, 0, lp);
  PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, lp);
  PostMessageW(window, WM_LBUTTONUP, 0, lp);
}

struct DialogSearch {
  DWORD processId;
  HWND found;
};

BOOL CALLBACK MatchDialog(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<DialogSearch*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  if (owner != search->processId || !IsWindowVisible(window) || wcscmp(name, L"#32770") != 0) return TRUE;
  search->found = window;
  return FALSE;
}

// A visible dialog window of the process: the folder picker once the browse button was pressed.
HWND FindDialogOf(DWORD processId) {
  DialogSearch search{processId, nullptr};
  EnumWindows(MatchDialog, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

TEST_P(PlantedSetup, WindowModeLoadsNoneAndItsFolderPickerOpensAndCancels) {
  static const POINT browse = BrowseButtonCenter();
  ASSERT_GE(browse.x, 0) << "the skin has no browse button";
  ASSERT_EQ(FindWindowW(product::kSetupWndClassName, nullptr), nullptr) << "another setup window is open";
  HANDLE setup = StartProgram(setup_, L"");
  ASSERT_NE(setup, nullptr);
  HWND window = nullptr;
  // Not longer than the setup runs: a marker ends it at once.
  for (int i = 0;
       i < 600 && !(window && IsWindowVisible(window)) && WaitForSingleObject(setup, 0) == WAIT_TIMEOUT;
       ++i, Sleep(50)) {
    window = FindWindowW(product::kSetupWndClassName, nullptr);
  }
  EXPECT_TRUE(window != nullptr && IsWindowVisible(window)) << "the setup window did not appear";
  // The window has drawn its page (GDI+, the skin's images) and sent the page's report by now.
  Sleep(1000);
  EXPECT_EQ(WaitForSingleObject(setup, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the setup ended with its window";

  // The picker loads the shell's dialog and what it draws with; cancelled, it changes nothing.
  HWND picker = nullptr;
  if (window) {
    PostClick(window, browse);
    for (int i = 0; i < 600 && !picker && WaitForSingleObject(setup, 0) == WAIT_TIMEOUT; ++i, Sleep(50)) {
      picker = FindDialogOf(GetProcessId(setup));
    }
  }
  EXPECT_NE(picker, nullptr) << "the folder picker did not open";
  if (picker) {
    // Drawn, with its folder view filled, before it is cancelled.
    Sleep(1000);
    PostMessageW(picker, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    for (int i = 0; i < 200 && IsWindow(picker); ++i) Sleep(50);
    EXPECT_FALSE(IsWindow(picker)) << "the folder picker did not close";
  }
  EXPECT_EQ(WaitForSingleObject(setup, 0), static_cast<DWORD>(WAIT_TIMEOUT))
      << "the setup ended with its folder picker";

  if (window) PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);
  const DWORD code = WaitForExit(setup, 60000);
  CloseHandle(setup);
  EXPECT_EQ(code, 0u);
  const std::vector<std::string> loads = TakeLoads();
  EXPECT_TRUE(loads.empty()) << "planted DLLs loaded:" << Listed(loads);
  // The install page's report; closing the window reports nothing.
  ExpectReportsReceived({"status=1&error=0"});
}

INSTANTIATE_TEST_SUITE_P(Setups, PlantedSetup, ::testing::ValuesIn(kSetupBuilds),
                         [](const ::testing::TestParamInfo<SetupBuild>& info) { return info.param.name; });

}  // namespace
