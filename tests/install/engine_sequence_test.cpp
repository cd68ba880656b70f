// One install from a setup window's point of view, in this process: the posted status and step
// messages in order, the final report, the shortcut names without a language file, and the join
// of the installer thread. The test executable embeds a small payload as the setup does, and the
// user's Programs and desktop folders point at scratch folders.
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/setup_app.h"
#include "install/extract_files.h"
#include "install/install_status.h"
#include "install/setup_helper.h"
#include "install/setup_helper_testing.h"
#include "tests/common/engine_recorder_win.h"
#include "tests/common/registry_values_win.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "util/product_names.h"

using namespace test_support;

namespace {

struct Posted {
  UINT message;
  LPARAM value;
  bool operator==(const Posted& o) const { return message == o.message && value == o.value; }
};
std::vector<Posted> posted;
std::vector<std::wstring> reports;

LRESULT CALLBACK recordingWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INSTALL_PROGRESS || message == WM_INSTALL_STATUS) {
    posted.push_back({message, lParam});
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

void recordReport(const std::wstring& query) { reports.push_back(query); }

bool isFinal(const Posted& p) {
  return p.message == WM_INSTALL_STATUS &&
         (p.value == INST_STATUS_FINISHED || p.value == INST_STATUS_EXTRACT_FAILED);
}

// Dispatches the window's messages until the install's final status arrives (bounded).
void pumpUntilFinal() {
  for (int i = 0; i < 600; ++i) {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    if (!posted.empty() && isFinal(posted.back())) return;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
  }
}

class InstallSequence : public ::testing::Test {
 protected:
  void SetUp() override {
    setSetupHost(&SetupAppHost());
    SetupApp::Instance().MutableOptions().clear();
    SetupApp::Instance().SetReportHookForTesting(recordReport);
    setUpdateModeForTesting(false);
    posted.clear();
    reports.clear();
    const std::wstring folders =
        L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders";
    WriteRegText(HKEY_CURRENT_USER, folders, L"Programs", programs_.path());
    WriteRegText(HKEY_CURRENT_USER, folders, L"Desktop", desktop_.path());
    install_ = dir_ / L"Ondrel";
    ASSERT_TRUE(setInstallDir(install_.c_str()));

    WNDCLASSW wc = {};
    wc.lpfnWndProc = recordingWindow;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = product::kSetupWndClassName;
    RegisterClassW(&wc);
    window_ = CreateWindowExW(0, product::kSetupWndClassName, L"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr,
                              wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    waitForInstaller();
    DestroyWindow(window_);
    SetupApp::Instance().SetReportHookForTesting(nullptr);
  }

  // What a window sees of one install of n entries that went through.
  static std::vector<Posted> expectedPosts(int entries) {
    std::vector<Posted> p = {{WM_INSTALL_STATUS, INST_STATUS_STARTED}};
    for (int step = 1; step <= entries + 3; ++step) p.push_back({WM_INSTALL_PROGRESS, step});
    p.push_back({WM_INSTALL_STATUS, INST_STATUS_FINISHED});
    return p;
  }

  ScratchRegistry registry_;
  TempFolder dir_{L"sequence"};
  TempFolder programs_{L"programs"};
  TempFolder desktop_{L"desktop"};
  std::wstring install_;
  HWND window_ = nullptr;
};

TEST_F(InstallSequence, PostsEveryStepAndReportsOnce) {
  ASSERT_TRUE(runInstaller());
  const int entries = static_cast<int>(getPayloadArchive().count);
  ASSERT_GT(entries, 0);
  pumpUntilFinal();
  waitForInstaller();

  EXPECT_EQ(posted, expectedPosts(entries));
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=3&error=0"});
  EXPECT_TRUE(FileExists(install_ + L"\\OndrelTray.exe"));
  EXPECT_TRUE(FileExists(install_ + L"\\sub\\notes.txt"));

  // Without a language file both names would be empty: the program shortcuts fall back to
  // "Ondrel" and the uninstall shortcut, which would take the same name, is left out.
  EXPECT_TRUE(FileExists(programs_ / L"Ondrel\\Ondrel.lnk"));
  EXPECT_TRUE(FileExists(desktop_ / L"Ondrel.lnk"));
  WIN32_FIND_DATAW found;
  int links = 0;
  HANDLE search = FindFirstFileW((programs_ / L"Ondrel\\*.lnk").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do ++links;
    while (FindNextFileW(search, &found));
    FindClose(search);
  }
  EXPECT_EQ(links, 1);

  std::vector<std::wstring> starts = WaitForStarts(install_ + L"\\OndrelTray.exe", 1);
  ASSERT_EQ(starts.size(), 1u);
  std::vector<std::wstring> words = SplitCommandLine(starts[0]);
  EXPECT_EQ(std::vector<std::wstring>(words.begin() + 1, words.end()),
            std::vector<std::wstring>{L"/from=setup"});
}

TEST_F(InstallSequence, WaitingForTheInstallerLetsItFinishItsLastStepsAndReport) {
  // The window is gone before the install ends (as after status 6 or 7, or a close from the
  // system): the join alone must carry the install to its report.
  ASSERT_TRUE(runInstaller());
  waitForInstaller();
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=3&error=0"});
  EXPECT_EQ(WaitForStarts(install_ + L"\\OndrelTray.exe", 1).size(), 1u);

  // A second install from the same window starts its steps at 0 again.
  posted.clear();
  reports.clear();
  {
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    posted.clear();
  }
  ASSERT_TRUE(runInstaller());
  pumpUntilFinal();
  waitForInstaller();
  EXPECT_EQ(posted, expectedPosts(static_cast<int>(getPayloadArchive().count)));
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=3&error=0"});
}

TEST_F(InstallSequence, AnInstallerThreadThatCannotStartRunsTheInstallHere) {
  setThreadStartFailsForTesting(true);
  bool started = runInstaller();
  setThreadStartFailsForTesting(false);
  ASSERT_TRUE(started);
  // Done before runInstaller returned; the window gets every message once its loop runs.
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=3&error=0"});
  pumpUntilFinal();
  EXPECT_EQ(posted, expectedPosts(static_cast<int>(getPayloadArchive().count)));
}

TEST_F(InstallSequence, UpdateReportsTheUpdateAndTellsTheTray) {
  setUpdateModeForTesting(true);
  ASSERT_TRUE(runInstaller());
  pumpUntilFinal();
  waitForInstaller();
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=6&error=0"});
  std::vector<std::wstring> starts = WaitForStarts(install_ + L"\\OndrelTray.exe", 1);
  ASSERT_EQ(starts.size(), 1u);
  std::vector<std::wstring> words = SplitCommandLine(starts[0]);
  EXPECT_EQ(std::vector<std::wstring>(words.begin() + 1, words.end()),
            (std::vector<std::wstring>{L"/from=setup", L"/update"}));
}

TEST_F(InstallSequence, ExtractionFailureEndsWithStatusTwo) {
  // A file where the install folder should be: the folder cannot be created (the window shows
  // "cannot create the install folder", not "no right to write").
  WriteFilledFile(install_, 1);
  ASSERT_TRUE(runInstaller());
  pumpUntilFinal();
  waitForInstaller();
  ASSERT_GE(posted.size(), 3u);
  EXPECT_EQ(posted.front(), (Posted{WM_INSTALL_STATUS, INST_STATUS_STARTED}));
  EXPECT_EQ(posted[posted.size() - 2], (Posted{WM_INSTALL_STATUS, INST_STATUS_ERROR_CREATE_DIR}));
  EXPECT_EQ(posted.back(), (Posted{WM_INSTALL_STATUS, INST_STATUS_EXTRACT_FAILED}));
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=4&error=4"});
  // Nothing after the failure: no shortcut, no launch.
  EXPECT_FALSE(FileExists(desktop_ / L"Ondrel.lnk"));
  DeleteFileW(install_.c_str());
}

}  // namespace

namespace {

TEST_F(InstallSequence, SilentRunInstallsBeforeReturningAndPostsNothing) {
  SetupApp::Instance().MutableOptions()[L"silent"] = L"";
  const int entries = [] {
    openEmbeddedFilesArchive();
    return static_cast<int>(getPayloadArchive().count);
  }();

  // No message loop follows a silent run; the window of another setup is not told anything.
  EXPECT_FALSE(runSetup());
  EXPECT_FALSE(isUpdateMode());
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=3&error=0"});
  // Without a window the counter starts at 0: the folder, each entry and the registry step.
  EXPECT_EQ(currentProgressStep(), entries + 2);
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
  EXPECT_TRUE(posted.empty());

  // The tray program is now in the install folder: the next run is an update. (It would stop a
  // tray still starting up, so let that one record its start first.)
  ASSERT_EQ(WaitForStarts(install_ + L"\\OndrelTray.exe", 1).size(), 1u);
  reports.clear();
  EXPECT_FALSE(runSetup());
  EXPECT_TRUE(isUpdateMode());
  EXPECT_EQ(reports, std::vector<std::wstring>{L"status=6&error=0"});
  std::vector<std::wstring> starts = WaitForStarts(install_ + L"\\OndrelTray.exe", 2);
  ASSERT_EQ(starts.size(), 2u);
  std::vector<std::wstring> fresh = SplitCommandLine(starts[0]);
  EXPECT_EQ(std::vector<std::wstring>(fresh.begin() + 1, fresh.end()),
            (std::vector<std::wstring>{L"/from=setup", L"/silent"}));
  std::vector<std::wstring> update = SplitCommandLine(starts[1]);
  EXPECT_EQ(std::vector<std::wstring>(update.begin() + 1, update.end()),
            (std::vector<std::wstring>{L"/from=setup", L"/silent", L"/update"}));
}

TEST_F(InstallSequence, WindowModeWithAnOpenSetupWindowActivatesItAndInstallsNothing) {
  ASSERT_FALSE(IsWindowVisible(window_));
  EXPECT_FALSE(runSetup());
  EXPECT_TRUE(IsWindowVisible(window_));
  EXPECT_TRUE(reports.empty());
  EXPECT_FALSE(FileExists(install_ + L"\\Ondrel.exe"));
}

}  // namespace
