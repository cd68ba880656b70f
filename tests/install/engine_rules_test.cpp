// The install engine's pure rules: argument strings, the suite edition decision, shortcut names
// and the uninstall entry's computed values.
#include <gtest/gtest.h>

#include <string>

#include "install/install_rules.h"
#include "util/version_compare.h"

namespace {

struct TrayCase {
  bool silent, show, update, pdf, ebook;
  const wchar_t* expected;
};

TEST(TrayArguments, FollowTheOptionsAndAssociations) {
  const TrayCase cases[] = {
      {false, false, false, false, false, L"/from=setup"},
      {false, false, false, true, true, L"/from=setup /assoc=.pdf,.epub,.mobi"},
      {false, false, false, true, false, L"/from=setup /assoc=.pdf,"},
      {false, false, false, false, true, L"/from=setup /assoc=.epub,.mobi"},
      {true, false, true, false, false, L"/from=setup /silent /update"},
      {true, true, true, true, true, L"/from=setup /silent /show /update /assoc=.pdf,.epub,.mobi"},
      {false, true, false, false, false, L"/from=setup /show"},
  };
  for (const TrayCase& c : cases) {
    EXPECT_EQ(buildTrayArguments(c.silent, c.show, c.update, c.pdf, c.ebook), c.expected);
  }
}

struct UpdaterCase {
  bool silent;
  const wchar_t* channel;
  const wchar_t* tail;  // what follows "/UPDATETYPE=PRODUCT"
};

TEST(UpdaterArguments, CarryTheChannelInsideOneQuotedArgument) {
  const wchar_t* head = L"/updateid=tavrinondrel /SECTIONID=tavrinondrel /NOTIFYWINDOW=0 /UPDATETYPE=PRODUCT";
  const UpdaterCase cases[] = {
      {false, L"", L"  /execarg=\"/instex=ondrel_setup\""},
      {true, L"ab", L" /s /execarg=\"/instex=ab\""},
      {false, L"ab12", L"  /execarg=\"/instex=ab12\""},
      // A quote in the channel stays inside the argument.
      {true, L"x\" /evil=1", L" /s /execarg=\"/instex=x\\\" /evil=1\""},
      // A trailing backslash would otherwise escape the closing quote.
      {true, L"x\\", L" /s /execarg=\"/instex=x\\\\\""},
      // Backslashes not followed by a quote are kept as they are.
      {false, L"a\\b", L"  /execarg=\"/instex=a\\b\""},
      {false, L"a\\\\\"b", L"  /execarg=\"/instex=a\\\\\\\\\\\"b\""},
  };
  for (const UpdaterCase& c : cases) {
    EXPECT_EQ(buildUpdaterArguments(c.silent, c.channel), std::wstring(head) + c.tail) << c.channel;
  }
}

TEST(SuiteEdition, OnlyTheTakeOverEditionAnswersOne) {
  struct Case {
    const char* what;
    SuiteFacts facts;
    int expected;
  };
  auto with = [](auto change) {
    SuiteFacts f;
    f.suiteDirKnown = true;
    change(f);
    return f;
  };
  const Case cases[] = {
      {"no suite folder", SuiteFacts{}, 0},
      {"no suite folder, files claimed",
       [] {
         SuiteFacts f;
         f.fixer = true;
         return f;
       }(),
       0},
      {"fixer only", with([](SuiteFacts& f) { f.fixer = true; }), 1},
      {"fixer, one of M2/M4", with([](SuiteFacts& f) { f.fixer = f.plugin2 = true; }), 1},
      {"fixer, M2 and M4", with([](SuiteFacts& f) { f.fixer = f.plugin2 = f.versionLib2 = true; }), 0x20},
      {"fixer, M3", with([](SuiteFacts& f) { f.fixer = f.versionLib1 = true; }), 0x81},
      {"fixer, M3, M2, M4",
       with([](SuiteFacts& f) { f.fixer = f.versionLib1 = f.plugin2 = f.versionLib2 = true; }), 0xA0},
      {"fixer, setup inside antivirus, no H",
       with([](SuiteFacts& f) { f.fixer = f.inAntivirusDir = f.antivirusDirKnown = true; }), 0},
      {"no fixer, no H", with([](SuiteFacts&) {}), 0},
      {"H, no M1", with([](SuiteFacts& f) { f.protectLib = true; }), 16},
      {"H, M1, theme tool, in antivirus", with([](SuiteFacts& f) {
         f.protectLib = f.plugin1 = f.themeTool = f.inAntivirusDir = f.antivirusDirKnown = true;
       }),
       16},
      {"H, M1, antivirus without theme tool",
       with([](SuiteFacts& f) { f.protectLib = f.plugin1 = f.antivirusDirKnown = true; }), 6},
      {"H, M1, no antivirus", with([](SuiteFacts& f) { f.protectLib = f.plugin1 = true; }), 10},
      {"H, M1, theme tool, outside antivirus",
       with([](SuiteFacts& f) { f.protectLib = f.plugin1 = f.themeTool = f.antivirusDirKnown = true; }), 10},
  };
  for (const Case& c : cases) EXPECT_EQ(decideSuiteEdition(c.facts), c.expected) << c.what;
}

TEST(ShortcutNames, FallBackInsteadOfColliding) {
  struct Case {
    const wchar_t* name;
    const wchar_t* word;
    const wchar_t* program;
    const wchar_t* uninstall;
    bool fallback;
  };
  const Case cases[] = {
      {L"Ondrel Reader", L"Uninstall ", L"Ondrel Reader.lnk", L"Uninstall Ondrel Reader.lnk", false},
      {L"", L"Uninstall ", L"Ondrel.lnk", L"Uninstall Ondrel.lnk", true},
      {L"Ondrel Reader", L"", L"Ondrel Reader.lnk", L"", false},
      {L"", L"", L"Ondrel.lnk", L"", true},
  };
  for (const Case& c : cases) {
    ShortcutNames names = makeShortcutNames(c.name, c.word);
    EXPECT_EQ(names.programLink, c.program);
    EXPECT_EQ(names.uninstallLink, c.uninstall);
    EXPECT_EQ(names.usedFallbackName, c.fallback);
    EXPECT_NE(names.programLink, names.uninstallLink);
  }
}

TEST(UninstallEntryValues, DateSizeNameAndCommand) {
  EXPECT_EQ(formatInstallDate(2026, 12, 18), L"20261218");
  EXPECT_EQ(formatInstallDate(2027, 1, 5), L"20270105");

  EXPECT_EQ(estimatedSizeKiB(0), 0u);
  EXPECT_EQ(estimatedSizeKiB(5000), 4u);
  EXPECT_EQ(estimatedSizeKiB(1024), 1u);
  EXPECT_EQ(estimatedSizeKiB(1023), 0u);
  // Past 4 GiB the size keeps counting instead of wrapping.
  EXPECT_EQ(estimatedSizeKiB(5ull << 30), 5u << 20);
  EXPECT_EQ(estimatedSizeKiB(~0ull), 0xFFFFFFFFu);

  EXPECT_EQ(uninstallDisplayName(true, L"1.0.0.1"), L"Ondrel");
  EXPECT_EQ(uninstallDisplayName(false, L"1.0.0.1"), L"Ondrel 1.0.0.1");

  EXPECT_EQ(quotedUninstallString(L"C:\\Program Files\\Ondrel\\uninst.exe"),
            L"\"C:\\Program Files\\Ondrel\\uninst.exe\"");
}

TEST(ProductPrograms, StoppedInTheirOrder) {
  ASSERT_EQ(kProductProgramCount, 5);
  const wchar_t* expected[] = {L"Ondrel.exe", L"OndrelTray.exe", L"TavrinDeskMate\\TavrinDeskMate.exe",
                               L"Utils\\TavrinFeedback.exe", L"Utils\\OndrelAblumViewer.exe"};
  for (int i = 0; i < 5; ++i) EXPECT_STREQ(kProductPrograms[i], expected[i]);
}

// The comparison the engine's newer-version decision rests on.
TEST(InstalledVersionIsNewer, ComparesNumerically) {
  struct Case {
    const wchar_t* installed;
    const wchar_t* setup;
    int sign;
  };
  const Case cases[] = {
      {L"2.0", L"10.0", -1},       {L"1.2", L"1.2.0.0", 0},
      {L"1.2.3.4", L"1.2.3", 1},   {L"", L"0", 0},
      {L"1.x", L"1.0", 0},         {L"", L"1.0.0.1", -1},
      {L"1.0.0.2", L"1.0.0.1", 1}, {L"1.0.0.1", L"1.0.0.1", 0},
      {L"9.9", L"10", -1},
  };
  for (const Case& c : cases) {
    int r = CompareVersions(c.installed, c.setup);
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.installed << L" vs " << c.setup;
  }
}

}  // namespace
