/*
 * Checks the application's reports, texts, channel choice and option queries, first directly and
 * then through the host interface that forwards to it. The tests share one application instance,
 * so the fixture resets its options, its report switch and its hook before each test. Reports are
 * caught by the hook as query text and compared as a list, which also shows their order and any
 * surplus.
 */
#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/setup_app.h"

namespace {

// Kept at namespace scope because the hook is a plain function with no object behind it to hold
// the list.
std::vector<std::wstring> handedOver;
void Record(const std::wstring& query) { handedOver.push_back(query); }

class SetupAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    handedOver.clear();
    app.SetReportHookForTesting(&Record);
    app.SetReportEnabled(true);
    // Options outlive a test in the shared instance; a silent left by one test would break the
    // host test, which starts by expecting IsSilent to be false.
    app.MutableOptions().clear();
  }
  void TearDown() override { app.SetReportHookForTesting(nullptr); }
  SetupApp& app = SetupApp::Instance();
};

TEST_F(SetupAppTest, ReportStatusHandsOverTheReportText) {
  app.ReportStatus(4, 5);
  app.ReportStatus(REPORT_INST_PAGE, 0);
  // A negative status keeps its sign in the text and is not turned into a large unsigned number.
  app.ReportStatus(-1, 0);
  EXPECT_EQ(handedOver,
            (std::vector<std::wstring>{L"status=4&error=5", L"status=1&error=0", L"status=-1&error=0"}));
}

TEST_F(SetupAppTest, NoReportLeavesOnceReportsAreSwitchedOff) {
  app.SetReportEnabled(false);
  app.ReportStatus(3, 0);
  EXPECT_TRUE(handedOver.empty());
}

TEST_F(SetupAppTest, TextsOfNullEmptyOrUnknownIdsAreEmpty) {
  EXPECT_EQ(app.GetText(nullptr), L"");
  EXPECT_EQ(app.GetText(L""), L"");
  EXPECT_EQ(app.GetText(L"STRID_ONDREL_NO_SUCH_TEXT"), L"");
}

TEST_F(SetupAppTest, ChannelFromOptionElseFromTheExecutableName) {
  app.MutableOptions()[L"from"] = L"zz";
  EXPECT_EQ(app.GetFromChannel(), L"zz");
  // An empty value counts as none: this test executable's own name decides (..._test.exe).
  app.MutableOptions()[L"from"] = L"";
  EXPECT_EQ(app.GetFromChannel(), L"test");
}

TEST_F(SetupAppTest, OptionQueries) {
  app.MutableOptions()[L"silent"] = L"";
  EXPECT_TRUE(app.IsSilent());
  EXPECT_FALSE(app.HasShowOption());
  app.MutableOptions()[L"show"] = L"x";
  EXPECT_TRUE(app.HasShowOption());
  EXPECT_EQ(app.GetOption(L"show"), L"x");
}

// What the engine and the windows get through the host is what SetupApp answers.
TEST_F(SetupAppTest, TheHostAnswersForTheApplication) {
  SetupHost& host = SetupAppHost();
  app.MutableOptions()[L"from"] = L"zz";
  app.MutableOptions()[L"unzip"] = L"C:\\x";
  EXPECT_FALSE(host.IsSilent());
  EXPECT_FALSE(host.HasShowOption());
  app.MutableOptions()[L"silent"] = L"";
  EXPECT_TRUE(host.IsSilent());
  EXPECT_FALSE(host.HasShowOption());
  app.MutableOptions()[L"show"] = L"";
  EXPECT_TRUE(host.HasShowOption());
  EXPECT_EQ(host.GetFromChannel(), L"zz");
  EXPECT_EQ(host.GetOption(L"unzip"), L"C:\\x");
  EXPECT_EQ(host.GetText(nullptr), L"");
  EXPECT_EQ(host.GetText(L"STRID_ONDREL_NO_SUCH_TEXT"), L"");

  host.ReportStatus(4, 5);
  host.SetReportEnabled(false);
  EXPECT_FALSE(app.IsReportEnabled());
  host.ReportStatus(3, 0);
  // Switching reports on again does not deliver the one dropped meanwhile, so the list still holds
  // just status 4.
  host.SetReportEnabled(true);
  EXPECT_EQ(handedOver, std::vector<std::wstring>{L"status=4&error=5"});
}

}  // namespace
