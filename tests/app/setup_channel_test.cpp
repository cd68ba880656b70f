#include <gtest/gtest.h>

#include "app/setup_channel.h"

TEST(SetupChannel, ComesFromTheTextAfterTheLastUnderscore) {
  const struct {
    const wchar_t* fileName;
    const wchar_t* channel;
  } cases[] = {
      {L"OndrelSetup_ab12.exe", L"ab12"},
      {L"OndrelSetup.exe", L""},  // no underscore
      {L"_.exe", L""},            // five characters or fewer
      {L"a_b.exe", L"b"},
      {L"a_bcdef.exe", L"bcdef"},
      {L"OndrelSetup_x.ab", L""},       // exactly four characters follow: all removed
      {L"OndrelSetup_x.a", L"x.a"},     // fewer than four follow: all taken
      {L"Ondrel_Setup_zz.exe", L"zz"},  // the last underscore counts
      {L"", L""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ChannelFromSetupFileName(c.fileName), c.channel) << c.fileName;
  }
}
