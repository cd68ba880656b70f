/*
 * Tables of inputs and exact expected results pin down the progress percentage, the progress text
 * and the reading of image references. The tests call these functions directly, share no state and
 * open no window, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "ui/kit/image_ref.h"
#include "ui/progress_text.h"

namespace {

// The share is rounded down: 66 of 67 is 98.5 and gives 98. With a total of 0 the step itself
// counts as the percentage, so 42 stays 42 and 150 is cut to 100. The largest int as step must not
// overflow when it is scaled.
TEST(ProgressPercent, IsTheShareOfAllStepsClampedTo100) {
  struct {
    int step, total, percent;
  } cases[] = {
      {1, 67, 1}, {33, 67, 49}, {66, 67, 98}, {67, 67, 100}, {68, 67, 100},
      {0, 67, 0}, {-5, 67, 0},  {42, 0, 42},  {150, 0, 100}, {2147483647, 3, 100},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ui::ProgressPercent(c.step, c.total), c.percent) << c.step << "/" << c.total;
}

TEST(ProgressText, FillsOneNumberAndPercentSignsWithoutPrintf) {
  struct {
    const wchar_t* pattern;
    int value;
    const wchar_t* text;
  } cases[] = {
      {L"\x5DF2\x5B89\x88C5  %d%%", 42, L"\x5DF2\x5B89\x88C5  42%"},
      {L"%d%d", 1, L"1%d"},
      {L"%s %n %x %", 3, L"%s %n %x %"},
      {L"no number %%", 9, L"no number %"},
      {L"", 5, L""},
      {L"%d", -12, L"-12"},
  };
  for (const auto& c : cases) EXPECT_EQ(ui::FormatProgressText(c.pattern, c.value), c.text);
}

TEST(ImageRef, ResolvesPathsAgainstTheSkinFolder) {
  const std::string folder = "resources/themes/default/SetupWnd";
  struct {
    const wchar_t* text;
    const char* file;
    bool corner, dest;
  } cases[] = {
      {L"./bk.png", "resources/themes/default/SetupWnd/bk.png", false, false},
      {L".\\warn.png", "resources/themes/default/SetupWnd/warn.png", false, false},
      {L"../public/button/min_01.png", "resources/themes/default/public/button/min_01.png", false, false},
      {L"file='./tips.png' corner='6,6,6,6'", "resources/themes/default/SetupWnd/tips.png", true, false},
      {L"file='../public/CheckBox/checkbox_05.png' dest='0,0,16,16'",
       "resources/themes/default/public/CheckBox/checkbox_05.png", false, true},
  };
  for (const auto& c : cases) {
    ui::ImageRef ref;
    ASSERT_TRUE(ui::ParseImageRef(c.text, folder, &ref));
    EXPECT_EQ(ref.file, c.file);
    EXPECT_EQ(ref.hasCorner, c.corner);
    EXPECT_EQ(ref.hasDest, c.dest);
  }
  // A reference without a file is refused, whether the text is empty or only has other attributes.
  ui::ImageRef ref;
  EXPECT_FALSE(ui::ParseImageRef(L"", folder, &ref));
  EXPECT_FALSE(ui::ParseImageRef(L"corner='1,1,1,1'", folder, &ref));
  EXPECT_EQ(ui::DoubleSizePath("a/b/logo.png"), "a/b/2x/logo.png");
}

}  // namespace
