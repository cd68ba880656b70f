// The setup window on a real native window of this test process: pages, statuses, error boxes,
// tips, folder checks, options and links. The install engine is the real one; this test program
// carries no payload, so every install it starts ends with status 8 after status 0 and step 1.
// The application above them is a test host: the language file's texts, the reports recorded.
#include <windows.h>
#include <shlobj.h>

#include <build_settings.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/extract_files.h"
#include "install/setup_helper.h"
#include "install/setup_helper_testing.h"
#include "install/setup_host.h"
#include "tests/common/scratch_registry_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/ui_driver_win.h"
#include "ui/message_wnd_win.h"
#include "ui/setup_wnd_win.h"
#include "util/path_util_win.h"
#include "util/product_names.h"

namespace {

using test_support::Click;
using test_support::Pump;
using test_support::TextOf;

// The replacement functions below hand their results to the tests through these globals. SetUp
// resets them before each test, except g_freeSpaceDrives, which the folder test clears for each of
// its cases.
std::vector<std::wstring> g_reports;
std::vector<std::wstring> g_links;
std::wstring g_pickedFolder;
unsigned long long g_freeBytes = 0;
bool g_freeSpaceAnswers = true;
std::vector<std::wstring> g_freeSpaceDrives;  // what the free-space query was asked about

void RecordLink(const wchar_t* url) { g_links.push_back(url); }
// Stands in for the folder dialog and returns at once, so a click on the browse button does not
// block the test. An empty g_pickedFolder makes the window leave the install folder as it is.
std::wstring PickFolder(HWND, int csidl) {
  EXPECT_EQ(csidl, CSIDL_RECENT);
  return g_pickedFolder;
}
// The byte count is filled in even when the answer is false. A caller that ignored the result
// would then see plenty of space, so the case with a failing query shows that the result itself is
// checked.
bool FreeSpace(const wchar_t* drive, unsigned long long* bytes) {
  g_freeSpaceDrives.push_back(drive);
  *bytes = g_freeBytes;
  return g_freeSpaceAnswers;
}

// Must build the same text as TestHost::ReportStatus does for error 0. A report with another error
// code therefore fails the comparison too.
std::wstring Report(int status) { return L"status=" + std::to_wstring(status) + L"&error=0"; }

// Started without options; every report is recorded as the text the statistics would get.
class TestHost : public SetupHost {
 public:
  std::wstring GetOption(const wchar_t*) const override { return std::wstring(); }
  bool IsSilent() const override { return false; }
  bool HasShowOption() const override { return false; }
  std::wstring GetFromChannel() const override { return std::wstring(); }
  // Texts are looked up at the time of the call, so a test that loads another language table
  // changes what the window shows from then on.
  std::wstring GetText(const wchar_t* id) const override {
    if (id == nullptr || *id == L'\0') return std::wstring();
    return ui::LanguageTable::GetInstance().GetStringViaID(id);
  }
  void ReportStatus(int status, int error) override {
    g_reports.push_back(L"status=" + std::to_wstring(status) + L"&error=" + std::to_wstring(error));
  }
  // Ignored, so reports are recorded whatever the code under test asks for here.
  void SetReportEnabled(bool) override {}
  bool ShowSetupWindow() override { return createSetupWindow(); }
};
// Has static storage because setSetupHost is given its address, which stays in use until TearDown
// replaces it with null.
TestHost g_host;

// Texts of the shipped language file.
const wchar_t kStartDesc[] = L"\x8BA9 \x529E \x516C\x3001\x5B66 \x4E60 \x66F4 \x8F7B \x677E";
const wchar_t kInstDesc[] = L"\x6B63 \x5728 \x4E3A \x60A8 \x5B89 \x88C5\xFF0C\x8BF7 \x7A0D \x5019\x2026";
const wchar_t kTipAgree[] = L"\x8BF7\x9605\x8BFB\x5E76\x540C\x610F\x534F\x8BAE";
const wchar_t kTipInvalid[] =
    L"\x6240\x9009\x76EE\x5F55\x65E0\x6CD5\x5B89\x88C5\xFF0C\x8BF7\x9009\x62E9\x5176\x5B83\x76EE\x5F55";
const wchar_t kTipNotWrite[] =
    L"\x6240\x9009\x76EE\x5F55\x4E0D\x53EF\x5199\xFF0C\x8BF7\x9009\x62E9\x5176\x5B83\x76EE\x5F55";
const wchar_t kTipNoSpace[] =
    L"\x6240\x9009\x76EE\x5F55\x7A7A\x95F4\x4E0D\x8DB3\xFF0C\x8BF7\x9009\x62E9\x5176\x5B83\x76EE\x5F55";
const wchar_t kKnown[] = L"\x6211\x77E5\x9053\x4E86";

// Gives each test a scratch registry, the recording host, the three replacement functions and
// cleared flags. The kit is started once for the whole suite, so anything a test changes in it,
// such as the language table, lasts until that test starts the kit again.
class SetupWndTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test_support::StartKitForTest(100); }
  static void TearDownTestSuite() { ui::StopKit(); }

  void SetUp() override {
    // Has to exist before a window is opened, because the first page depends on registry values
    // that some tests write beforehand.
    registry_ = std::make_unique<test_support::ScratchRegistry>();
    g_reports.clear();
    g_links.clear();
    g_pickedFolder.clear();
    // 1 TiB, far above the 104857600 bytes at which the folder check still refuses, so space is no
    // obstacle unless a test lowers it.
    g_freeBytes = 1ull << 40;
    g_freeSpaceAnswers = true;
    setSetupHost(&g_host);
    setup_wnd_seams::SetBrowseForFolder(PickFolder);
    setup_wnd_seams::SetFreeSpace(FreeSpace);
    setup_wnd_seams::SetOpenLink(RecordLink);
    // The update mode and the association flags belong to the process and not to the window, so a
    // value left by one test would reach the next.
    setUpdateModeForTesting(false);
    setAssocPdfFlag(false);
    setAssocEbookFlag(false);
  }

  void TearDown() override {
    // FindWindowW returns one window at a time, so the search is repeated until no message box is
    // left.
    for (HWND h; (h = FindWindowW(product::kMessageBoxClassName, nullptr)) != nullptr;) DestroyWindow(h);
    if (HWND h = FindWindowW(product::kSetupWndClassName, nullptr)) DestroyWindow(h);
    // Handles what the destroyed windows left in the queue while the host and the scratch registry
    // are still in place. Both are released only after this.
    Pump();
    setSetupHost(nullptr);
    registry_.reset();
  }

  // Creates the window the way runSetup does and returns it (not yet pumped).
  SetupWnd* Open() {
    // The ASSERT macros of GoogleTest work only in functions that return void, so a failure here
    // is recorded and the function still goes on to return its pointer.
    EXPECT_TRUE(createSetupWindow());
    HWND h = FindWindowW(product::kSetupWndClassName, nullptr);
    EXPECT_NE(h, nullptr);
    return dynamic_cast<SetupWnd*>(ui::Window::FromHWND(h));
  }

  // Returns the name of the page selected in a tab box. The default box holds the main pages,
  // while tb_check switches between the collapsed and the expanded options.
  static std::wstring Page(SetupWnd* w, const wchar_t* tab = L"tb_bottom") {
    return dynamic_cast<ui::TabBox*>(w->FindControl(tab))->GetCurSelName();
  }
  static bool CloseEnabled(SetupWnd* w) { return w->FindControl(L"closebtn")->IsEnabled(); }
  // Looks for the window by its class name, so it can be called after the window was destroyed,
  // when the test's pointer must no longer be used.
  static bool Gone() { return FindWindowW(product::kSetupWndClassName, nullptr) == nullptr; }
  // Gives null when no message box is open, which the tests use to check that none appeared.
  static MessageWnd* Box() {
    return dynamic_cast<MessageWnd*>(
        ui::Window::FromHWND(FindWindowW(product::kMessageBoxClassName, nullptr)));
  }
  static bool Selected(SetupWnd* w, const wchar_t* name) {
    return dynamic_cast<ui::CheckBoxTemplate*>(w->FindControl(name))->IsSelected();
  }
  // Sends the status through the message queue and then runs the queue, so its effects are
  // complete on return. After a status that closes the window, w must not be used again.
  static void Post(SetupWnd* w, InstallStatus status) {
    PostMessageW(w->GetHWND(), WM_INSTALL_STATUS, 0, status);
    Pump();
  }

  // Created in SetUp and released in TearDown after the windows are gone.
  std::unique_ptr<test_support::ScratchRegistry> registry_;
};

TEST_F(SetupWndTest, OpensOnTheInstallPageAndReportsIt) {
  SetupWnd* w = Open();
  ASSERT_NE(w, nullptr);
  Pump();
  EXPECT_TRUE(IsWindowVisible(w->GetHWND()));
  EXPECT_EQ(Page(w), L"vb_inst");
  EXPECT_EQ(Page(w, L"tb_check"), L"hb_unexpand");
  EXPECT_EQ(g_reports, std::vector<std::wstring>{Report(REPORT_INST_PAGE)});
  wchar_t title[64] = {};
  GetWindowTextW(w->GetHWND(), title, 64);
  EXPECT_STREQ(title, L"Ondrel");
  EXPECT_EQ(GetClassLongW(w->GetHWND(), GCL_STYLE), static_cast<DWORD>(CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS));
  // Only the upper 16 bits of the style are compared. WS_VISIBLE is part of the expected value
  // because the window is already shown.
  EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(w->GetHWND(), GWL_STYLE)) & 0xFFFF0000u,
            0x86020000u | WS_VISIBLE);
  EXPECT_TRUE(GetWindowLongW(w->GetHWND(), GWL_EXSTYLE) & WS_EX_LAYERED);
  EXPECT_EQ(TextOf(w, L"lb_folder"), getInstallDir());
  EXPECT_EQ(w->FindControl(L"lb_folder")->GetToolTipText(), getInstallDir());
  // The boxes' layout states do not reach the engine until install is pressed.
  EXPECT_TRUE(Selected(w, L"cb_pdf"));
  EXPECT_FALSE(getAssocPdfFlag());
}

TEST_F(SetupWndTest, NewerInstalledVersionShowsTheExitPageWithoutReports) {
  HKEY key;
  ASSERT_EQ(
      RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Ondrel",
                      0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
      ERROR_SUCCESS);
  const wchar_t version[] = L"99.0.0.0";
  // sizeof counts the terminating null as well, which REG_SZ data has to include.
  RegSetValueExW(key, L"DisplayVersion", 0, REG_SZ, reinterpret_cast<const BYTE*>(version), sizeof(version));
  RegCloseKey(key);
  // Checks the precondition on its own, so a registry value that is not seen fails here and not as
  // a wrong page later.
  ASSERT_TRUE(isLowerSetup());
  SetupWnd* w = Open();
  Pump();
  EXPECT_EQ(Page(w), L"vb_noinst");
  EXPECT_TRUE(g_reports.empty());
  Click(w, L"btn_instexit");
  EXPECT_TRUE(Gone());
}

TEST_F(SetupWndTest, SuiteRouteShowsItsPageAndHandsTheInstallOver) {
  test_support::TempFolder suite(L"ui-suite");
  // The file stays empty: the suite probe is satisfied although it has no contents.
  HANDLE f = CreateFileW((suite.path() + L"\\tavrinholemend.exe").c_str(), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, 0, nullptr);
  CloseHandle(f);
  HKEY key;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE,
                            L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\tavringuard.exe", 0,
                            nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  // The size is in bytes: two for each wide character, with one more character for the terminating
  // null.
  RegSetValueExW(key, L"Path", 0, REG_SZ, reinterpret_cast<const BYTE*>(suite.path().c_str()),
                 static_cast<DWORD>((suite.path().size() + 1) * 2));
  RegCloseKey(key);
  ASSERT_TRUE(isSuiteRoute()) << "the suite probe does not see the registry values just written";
  SetupWnd* w = Open();
  Pump();
  EXPECT_EQ(Page(w), L"vb_guardinst");
  Click(w, L"btn_instbyguard");
  // The order matters: showing the page is reported first, then the click. The click also closes
  // this window, because the install is handed over.
  EXPECT_EQ(g_reports, (std::vector<std::wstring>{Report(REPORT_SUITE_PAGE), Report(REPORT_SUITE_CLICK)}));
  EXPECT_TRUE(Gone());
}

TEST_F(SetupWndTest, UpdateModeStartsAtOnceWithoutPageReportOrAssociations) {
  setUpdateModeForTesting(true);
  SetupWnd* w = Open();
  // Before the loop runs: the layout's default page, the update report, no other.
  EXPECT_EQ(Page(w), L"vb_noinst");
  EXPECT_EQ(g_reports, std::vector<std::wstring>{Report(REPORT_UPDATE_START)});
  Pump();
  EXPECT_EQ(Page(w), L"vb_insting");
  // The layout ticks cb_pdf, yet the flag stays false: update mode starts the install without
  // copying the boxes into the flags.
  EXPECT_FALSE(getAssocPdfFlag());
  EXPECT_FALSE(getAssocEbookFlag());
  // No payload in this program: the box of status 8, whose closing ends the setup.
  MessageWnd* box = Box();
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(TextOf(box, L"lb_text"), L"\x6CA1\x6709\x627E\x5230\x5185\x7F6E\x5B89\x88C5\x6587\x4EF6");
  Click(box, L"okbtn");
  EXPECT_TRUE(Gone());
}

// Each case opens a fresh window, moves it to the progress page with status 0 and then posts the
// status under test. The outcome is one of four: the window closes at once, nothing changes, an
// error box ends the setup, or an error box leads back to the install page. The unknown values 10
// and 0x7FFFFFFF must change nothing, as must INST_STATUS_EXTRACT_FAILED.
TEST_F(SetupWndTest, EveryStatusHasItsEffect) {
  struct Case {
    LPARAM status;
    bool closes;         // the window goes at once
    const wchar_t* box;  // text of the error box, or null
    bool backToInstall;  // after the box: the install page again
  } cases[] = {
      {INST_STATUS_FINISHED, true, nullptr, false},
      {INST_STATUS_EXTRACT_FAILED, false, nullptr, false},
      {INST_STATUS_ERROR_UNZIP, false, L"\x89E3\x538B\x6587\x4EF6\x5931\x8D25", false},
      {INST_STATUS_ERROR_CREATE_DIR, false, L"\x65E0\x6CD5\x521B\x5EFA\x5B89\x88C5\x76EE\x5F55", true},
      {INST_STATUS_ERROR_WRITE_FILE, false,
       L"\x65E0\x6743\x9650\x5199\x6587\x4EF6\x5230\x5B89\x88C5\x76EE\x5F55", true},
      {INST_STATUS_ERROR_UNINSTALL_ENTRY, true, nullptr, false},
      {INST_STATUS_ERROR_APP_PATHS, true, nullptr, false},
      {INST_STATUS_ERROR_NO_EMBEDDED_FILE, false,
       L"\x6CA1\x6709\x627E\x5230\x5185\x7F6E\x5B89\x88C5\x6587\x4EF6", false},
      {INST_STATUS_ERROR_EMBEDDED_FILE, false, L"\x89E3\x6790\x5B89\x88C5\x6587\x4EF6\x5931\x8D25", false},
      {10, false, nullptr, false},
      {0x7FFFFFFF, false, nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status " << c.status);
    SetupWnd* w = Open();
    Pump();
    // The quit count keeps growing over the cases, so only the difference to this value says
    // whether this case asked to quit.
    int quits = test_support::QuitCount();
    Post(w, INST_STATUS_STARTED);
    EXPECT_EQ(Page(w), L"vb_insting");
    EXPECT_EQ(TextOf(w, L"lb_desc"), kInstDesc);
    EXPECT_FALSE(CloseEnabled(w));

    PostMessageW(w->GetHWND(), WM_INSTALL_STATUS, 0, c.status);
    Pump();
    if (c.closes) {
      EXPECT_TRUE(Gone());
      EXPECT_EQ(test_support::QuitCount(), quits + 1);
      continue;
    }
    MessageWnd* box = Box();
    if (c.box == nullptr) {
      EXPECT_EQ(box, nullptr);
      EXPECT_EQ(Page(w), L"vb_insting");
      EXPECT_FALSE(CloseEnabled(w));
      // Nothing closed this window, so the case does it. Otherwise Open in the next case could
      // find this one by its class name.
      DestroyWindow(w->GetHWND());
      Pump();
      continue;
    }
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box, L"lb_text"), c.box);
    EXPECT_EQ(TextOf(box, L"okbtn"), kKnown);
    // The box behaves as a modal one: it is owned by the setup window, which stays disabled until
    // the box is closed.
    EXPECT_EQ(GetWindow(box->GetHWND(), GW_OWNER), w->GetHWND());
    EXPECT_FALSE(IsWindowEnabled(w->GetHWND()));
    // Closing by the box's own close button has the same outcome as its OK button.
    Click(box, (c.status == INST_STATUS_ERROR_WRITE_FILE) ? L"closebtn" : L"okbtn");
    EXPECT_EQ(Box(), nullptr);
    if (!c.backToInstall) {
      EXPECT_TRUE(Gone());
      continue;
    }
    // Ends the test if the window is gone, because the checks that follow use w.
    ASSERT_FALSE(Gone());
    EXPECT_TRUE(IsWindowEnabled(w->GetHWND()));
    EXPECT_EQ(Page(w), L"vb_inst");
    EXPECT_EQ(TextOf(w, L"lb_desc"), kStartDesc);
    EXPECT_TRUE(CloseEnabled(w));
    // A second install from the install page: report 2 again and the progress page again.
    g_reports.clear();
    // The agreement box of this new window has not been ticked yet, and without it the install
    // click would only show a tip.
    Click(w, L"cb_agree");
    Click(w, L"btn_inst");
    EXPECT_EQ(g_reports, std::vector<std::wstring>{Report(REPORT_INST_CLICK)});
    EXPECT_EQ(Page(w), L"vb_insting");
    EXPECT_EQ(currentProgressStep(), 1);
    ASSERT_NE(Box(), nullptr);  // status 8: this program has no payload
    Click(Box(), L"okbtn");
    EXPECT_TRUE(Gone());
  }
}

// The table loaded here lacks the error texts, so no box can be shown. The window must then act as
// if the box had been closed: a write error returns to the install page, and a broken embedded
// file ends the setup.
TEST_F(SetupWndTest, MissingErrorTextAppliesTheBoxOutcome) {
  std::string table = "STRID_ONDREL_KNOWN = ok\r\nSTRID_ONDREL_START_DESC = start\r\n";
  ui::LanguageTable::GetInstance().Load(reinterpret_cast<const uint8_t*>(table.data()), table.size());
  SetupWnd* w = Open();
  Pump();
  Post(w, INST_STATUS_STARTED);
  Post(w, INST_STATUS_ERROR_WRITE_FILE);
  EXPECT_EQ(Box(), nullptr);
  EXPECT_EQ(Page(w), L"vb_inst");
  EXPECT_TRUE(CloseEnabled(w));
  EXPECT_EQ(TextOf(w, L"lb_desc"), L"start");
  Post(w, INST_STATUS_ERROR_EMBEDDED_FILE);
  EXPECT_EQ(Box(), nullptr);
  EXPECT_TRUE(Gone());
  // Loads the full language file again, because the table is shared by the tests that follow.
  test_support::StartKitForTest(100);
}

TEST_F(SetupWndTest, ProgressShowsTheShareOfStepsAndFormatsTheTextAsData) {
  SetupWnd* w = Open();
  Pump();
  Post(w, INST_STATUS_STARTED);
  auto* bar = dynamic_cast<ui::Progress*>(w->FindControl(L"pg_insting"));
  ASSERT_NE(bar, nullptr);
  // Without a parsed payload the step itself is the share, never past 100.
  struct {
    int step;
    double value;
    const wchar_t* text;
  } cases[] = {
      {1, 1, L"\x5DF2\x5B89\x88C5  1%"},
      {42, 42, L"\x5DF2\x5B89\x88C5  42%"},
      {150, 100, L"\x5DF2\x5B89\x88C5  100%"},
  };
  for (const auto& c : cases) {
    PostMessageW(w->GetHWND(), WM_INSTALL_PROGRESS, 0, c.step);
    Pump();
    // The bar's range stays at 100 and its value is already the percentage, so step 150 ends at
    // 100 in both the bar and the text.
    EXPECT_EQ(bar->GetMaxValue(), 100);
    EXPECT_EQ(bar->GetValue(), c.value);
    EXPECT_EQ(TextOf(w, L"lb_insting"), c.text);
  }
  // A language text with printf directives of its own stays data.
  std::string table = "STRID_ONDREL_INSTING = %s%n %d%% %d %x\r\n";
  // With 7 the first %d becomes 7 and %% becomes one percent sign. The second %d and the other
  // directives stay as written, giving "%s%n 7% %d %x".
  ui::LanguageTable::GetInstance().Load(reinterpret_cast<const uint8_t*>(table.data()), table.size());
  PostMessageW(w->GetHWND(), WM_INSTALL_PROGRESS, 0, 7);
  Pump();
  EXPECT_EQ(TextOf(w, L"lb_insting"), L"%s%n 7% %d %x");
  test_support::StartKitForTest(100);
}

TEST_F(SetupWndTest, InstallNeedsTheAgreementAndCopiesTheBoxesIntoTheFlags) {
  SetupWnd* w = Open();
  Pump();
  // Drops the report of the install page, so that what is recorded from here on comes from the
  // clicks.
  g_reports.clear();
  HWND hwnd = w->GetHWND();
  Click(w, L"btn_inst");
  EXPECT_TRUE(g_reports.empty());
  EXPECT_EQ(Page(w), L"vb_inst");
  EXPECT_TRUE(w->FindControl(L"lb_tips")->IsVisible());
  EXPECT_EQ(TextOf(w, L"lb_tips"), kTipAgree);
  // KillTimer succeeds only for a timer that exists, so the call proves that it was set and also
  // removes it.
  EXPECT_TRUE(KillTimer(hwnd, SetupWnd::TIP_TIMER_ID));  // the 3000 ms timer was armed

  Click(w, L"cb_agree");
  EXPECT_TRUE(Selected(w, L"cb_agree"));
  Click(w, L"btn_inst");
  EXPECT_EQ(g_reports, std::vector<std::wstring>{Report(REPORT_INST_CLICK)});
  EXPECT_TRUE(getAssocPdfFlag());  // ticked by the layout, never touched
  EXPECT_FALSE(getAssocEbookFlag());
  EXPECT_EQ(Page(w), L"vb_insting");
}

// A null text shows nothing and sets no timer, while an empty text still makes the tip control
// visible.
TEST_F(SetupWndTest, TipTimerHidesTheTipAndANewTipRestartsIt) {
  SetupWnd* w = Open();
  Pump();
  HWND hwnd = w->GetHWND();
  w->ShowTip(nullptr);
  EXPECT_FALSE(w->FindControl(L"lb_tips")->IsVisible());
  EXPECT_FALSE(KillTimer(hwnd, SetupWnd::TIP_TIMER_ID));
  w->ShowTip(L"first");
  // Replaces the first text while it is showing. Both tips use the same timer id, so a single
  // timer message is enough to hide the tip.
  w->ShowTip(L"second");
  EXPECT_EQ(TextOf(w, L"lb_tips"), L"second");
  // Sent directly, so the test does not have to wait for the real timer.
  SendMessageW(hwnd, WM_TIMER, SetupWnd::TIP_TIMER_ID, 0);
  EXPECT_FALSE(w->FindControl(L"lb_tips")->IsVisible());
  EXPECT_FALSE(KillTimer(hwnd, SetupWnd::TIP_TIMER_ID));  // the handler killed it
  w->ShowTip(L"");
  EXPECT_TRUE(w->FindControl(L"lb_tips")->IsVisible());
  // Another timer id leaves the tip alone.
  SendMessageW(hwnd, WM_TIMER, SetupWnd::TIP_TIMER_ID + 1, 0);
  EXPECT_TRUE(w->FindControl(L"lb_tips")->IsVisible());
}

TEST_F(SetupWndTest, AssociationBoxesSetTheFlagsAndTheOptionsExpandAndCollapse) {
  SetupWnd* w = Open();
  Pump();
  Click(w, L"btn_expand");
  EXPECT_EQ(Page(w, L"tb_check"), L"hb_expand");
  struct {
    const wchar_t* box;
    // Reads the flag on the engine's side, so each step compares the box on screen with what an
    // install would use.
    bool (*flag)();
    bool after;
  } steps[] = {
      {L"cb_pdf", getAssocPdfFlag, false},  // layout: ticked, so a click unticks
      {L"cb_pdf", getAssocPdfFlag, true},
      {L"cb_mobiepub", getAssocEbookFlag, true},
      {L"cb_mobiepub", getAssocEbookFlag, false},
  };
  // The steps run on one window and build on each other. Each box is clicked twice and ends in the
  // state it started in, so the order cannot be changed freely.
  for (const auto& s : steps) {
    Click(w, s.box);
    EXPECT_EQ(Selected(w, s.box), s.after);
    EXPECT_EQ(s.flag(), s.after);
  }
  Click(w, L"btn_unexpand");
  EXPECT_EQ(Page(w, L"tb_check"), L"hb_unexpand");
}

TEST_F(SetupWndTest, LinksOpenTheHttpsPagesOfTheBuildSettings) {
  SetupWnd* w = Open();
  Pump();
  Click(w, L"btn_use_agreement");
  Click(w, L"btn_privacy");
  // RecordLink only collects the addresses, so no browser starts. They arrive in the order of the
  // clicks.
  ASSERT_EQ(g_links.size(), 2u);
  EXPECT_EQ(g_links[0], L"https://" ONDREL_WIDEN(ONDREL_WEB_HOST) L"/product-agreement.html");
  EXPECT_EQ(g_links[1], L"https://" ONDREL_WIDEN(ONDREL_WEB_HOST) L"/privacyprotect.html");
}

// Picks one folder per case through the browse button. A refused folder must show the right tip
// and leave both the install folder and its label unchanged, while an accepted one gets "Ondrel"
// appended and appears in the label and its tooltip.
TEST_F(SetupWndTest, ChosenFoldersAreCheckedBeforeTheyBecomeTheInstallFolder) {
  test_support::TempFolder tools(L"ui-tools");
  std::wstring longFolder = tools.path();
  // Adds parts of up to 40 letters until the path has exactly 254 characters. From a length of 60
  // it grows to 101, 142, 183 and 224, and the last part gets 29 letters plus its separator. With
  // "\\Ondrel" appended that makes 261, over the limit of 259.
  while (longFolder.size() < 254)
    longFolder += L"\\" + std::wstring(std::min<size_t>(40, 254 - longFolder.size() - 1), L'd');
  bool longMade = true;
  for (size_t at = tools.path().size() + 1; at <= longFolder.size(); ++at) {
    if (at == longFolder.size() || longFolder[at] == L'\\') {
      longMade = longMade && (CreateDirectoryW((L"\\\\?\\" + longFolder.substr(0, at)).c_str(), nullptr) ||
                              GetLastError() == ERROR_ALREADY_EXISTS);
    }
  }
  struct Case {
    std::wstring folder;
    // The limit is exclusive: 104857600 free bytes are refused and 104857601 are accepted.
    unsigned long long freeBytes;
    // When false the query itself fails, which must show the tip for an invalid folder and not the
    // one for missing space.
    bool freeAnswers;
    const wchar_t* tip;       // null: accepted, or silently ignored when installDir is empty
    // The drive root "C:\\" must become "C:\\Ondrel", without a doubled separator.
    std::wstring installDir;  // the accepted folder
  } cases[] = {
      {L"", 1ull << 40, true, nullptr, L""},
      {L"C:\\no-such-folder-ondrel", 1ull << 40, true, kTipInvalid, L""},
      {L"Z:\\proc", 1ull << 40, true, kTipNotWrite, L""},
      {L"C:", 1ull << 40, true, kTipInvalid, L""},
      {tools.path(), 1ull << 40, false, kTipInvalid, L""},
      {tools.path(), 104857600ull, true, kTipNoSpace, L""},
      {tools.path(), 104857601ull, true, nullptr, tools.path() + L"\\Ondrel"},
      {L"C:\\", 1ull << 40, true, nullptr, L"C:\\Ondrel"},
      // Joined with "Ondrel" past 259 characters: refused. The writability probe inside such a deep
      // folder may fail first, and then its tip shows.
      {longFolder, 1ull << 40, true, IsDirectoryWritable(longFolder) ? kTipInvalid : kTipNotWrite, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.folder.begin(), c.folder.end()));
    // Index 8 is the long folder, skipped when it could not be created. A case inserted before it
    // shifts this index.
    if (&c == &cases[8] && !longMade) continue;
    SetupWnd* w = Open();
    Pump();
    // Opening a window may set the install folder, so the value is read after that. It is what a
    // refused folder has to leave in place.
    std::wstring before = getInstallDir();
    g_pickedFolder = c.folder;
    g_freeBytes = c.freeBytes;
    g_freeSpaceAnswers = c.freeAnswers;
    // Cleared for each case, because a folder refused by an earlier check never reaches the query
    // and leaves the list empty.
    g_freeSpaceDrives.clear();
    Click(w, L"btn_browse");
    // The free space is asked of the drive alone (the folder's first two characters), which is why
    // a UNC folder ("\\\\server\\share") is refused there.
    if (!g_freeSpaceDrives.empty())
      EXPECT_EQ(g_freeSpaceDrives, std::vector<std::wstring>{c.folder.substr(0, 2)});
    ui::Control* tips = w->FindControl(L"lb_tips");
    if (c.tip != nullptr) {
      EXPECT_TRUE(tips->IsVisible());
      EXPECT_EQ(tips->GetText(), c.tip);
      EXPECT_EQ(getInstallDir(), before);
      EXPECT_EQ(TextOf(w, L"lb_folder"), before);
    } else if (c.installDir.empty()) {
      EXPECT_FALSE(tips->IsVisible());
      EXPECT_EQ(getInstallDir(), before);
    } else {
      EXPECT_FALSE(tips->IsVisible());
      EXPECT_EQ(std::wstring(getInstallDir()), c.installDir);
      EXPECT_EQ(TextOf(w, L"lb_folder"), c.installDir);
      EXPECT_EQ(w->FindControl(L"lb_folder")->GetToolTipText(), c.installDir);
    }
    DestroyWindow(w->GetHWND());
    Pump();
    // The install folder outlives the window, so an accepted folder would otherwise carry over
    // into later cases and tests.
    setInstallDir(before.c_str());
  }
}

}  // namespace
