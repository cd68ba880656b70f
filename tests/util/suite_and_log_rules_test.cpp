// Suite-folder derivation from the setup's own folder, and the logger's line and filter rules.
#include <gtest/gtest.h>

#include <cstdarg>
#include <string>

#include "util/log_format.h"
#include "util/suite_path.h"

namespace {

// Tables of inputs and expected results fix the text rules for finding the suite folder and for
// filtering, naming, cutting and laying out log output. The functions are called directly with
// strings and numbers, so the folders named need not exist. A log message passes through the local
// Format wrapper, which turns variable arguments into the va_list that FormatLogMessage takes.
TEST(SuiteFolder, DerivedFromTheSetupFolderName) {
  // A final PackDesk drops one level, while SML drops two: C:\Suite\Modules\SML gives C:\Suite.
  // With fewer levels to drop, as in C:\SML, the result stops at the drive root.
  struct Case {
    const wchar_t *setupDir, *expected;
  } cases[] = {
      {L"C:\\Program Files\\TavrinGuard\\PackDesk", L"C:\\Program Files\\TavrinGuard"},
      {L"C:\\Program Files\\TavrinGuard", L"C:\\Program Files\\TavrinGuard"},
      {L"C:\\Suite\\Modules\\SML", L"C:\\Suite"},
      {L"C:\\TavrinGuard\\Other", L"C:\\TavrinGuard"},
      {L"C:\\Downloads", L""},
      {L"C:\\tavringuard", L""},  // names compare exactly
      {L"C:\\x\\packdesk", L""},
      {L"C:\\PackDesk", L"C:\\"},
      {L"C:\\SML", L"C:\\"},
      {L"C:\\", L""},
      {L"", L""},
  };
  for (const auto& c : cases) EXPECT_EQ(DeriveSuiteDir(c.setupDir), c.expected);
}

TEST(LogRules, FilterPassesTagsItContains) {
  // An empty filter passes everything, even a null tag; once a filter is set, a null tag fails.
  // Case matters, so "easycurl" is not found in "EasyCurl".
  struct Case {
    const wchar_t* filter;
    const wchar_t* tag;
    bool passes;
  } cases[] = {
      {L"", L"Ondrel - SetupHelper", true},
      {L"", nullptr, true},
      {L"EasyCurl", L"EasyCurl", true},
      {L"EasyCurl", L"Ondrel - SetupHelper", false},
      {L"Ondrel - SetupHelper,CTavrinHttpLog", L"Ondrel - SetupHelper", true},
      {L"Ondrel - SetupHelper,CTavrinHttpLog", L"CTavrinHttpLog", true},
      {L"CTavrinHttpLog;EasyCurl", L"easycurl", false},
      {L"EasyCurl", nullptr, false},
  };
  for (const auto& c : cases) EXPECT_EQ(LogTagPasses(c.filter, c.tag), c.passes) << c.filter;
}

TEST(LogRules, LogFolderNameStaysInsideTheApplicationDataFolder) {
  // Parts are judged one by one, with either slash as separator. A part of just dots and blanks
  // holding two or more dots is refused, while "..x" and a single dot are kept. Rooted paths and
  // drive prefixes are refused too, including the drive-relative "C:x".
  struct Case {
    const wchar_t* configured;
    bool kept;
  } cases[] = {
      {L"OndrelLogs", true},
      {L"Tavrin\\Ondrel", true},
      {L"a/b", true},
      {L"..x", true},
      {L"x..", true},
      {L"a\\.\\b", true},
      {L"", true},
      {L"..", false},
      {L"..\\..\\..\\..\\x", false},
      {L"a\\..\\..\\x", false},
      {L"a/../../x", false},
      {L"a\\. .\\x", false},
      {L"a\\...\\x", false},
      {L"a\\.. ", false},
      {L"\\x", false},
      {L"/x", false},
      {L"\\\\server\\share", false},
      {L"C:\\x", false},
      {L"C:x", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsAcceptableLogDirName(c.configured), c.kept)
        << testing::PrintToString(std::wstring(c.configured));
    // A refused name is replaced whole by the fallback, never repaired; an empty name is
    // acceptable and stays empty.
    EXPECT_EQ(ChooseLogDirName(c.configured, L"OndrelSetup.exe"), c.kept ? c.configured : L"OndrelSetup.exe");
  }
}

TEST(LogRules, StarSectionWinsWhenItHasTheKey) {
  EXPECT_EQ(ResolveLogFlags(true, 2, 1), 2);
  // Presence of the key decides, not its value: a star value of 0 still beats 3.
  EXPECT_EQ(ResolveLogFlags(true, 0, 3), 0);
  EXPECT_EQ(ResolveLogFlags(false, 0, 3), 3);
}

size_t Format(wchar_t* out, const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  // The result is held in a variable because va_end has to run before the function returns.
  const size_t n = FormatLogMessage(out, format, args);
  va_end(args);
  return n;
}

TEST(LogRules, MessageIsCutAt4095Characters) {
  // The lengths sit on both sides of the limit: 4095 is kept whole, 4096 loses one character.
  for (size_t length : {0u, 10u, 4094u, 4095u, 4096u, 5000u}) {
    const std::wstring text(length, L'm');
    wchar_t out[kLogMessageMax + 2];
    const size_t n = Format(out, L"%ls", text.c_str());
    const size_t kept = length < kLogMessageMax ? length : kLogMessageMax;
    EXPECT_EQ(n, kept) << length;
    EXPECT_EQ(std::wstring(out), text.substr(0, kept)) << length;
  }
}

TEST(LogRules, LineLayout) {
  EXPECT_EQ(BuildLogLine(L"2026-01-02 03:04:05", L"EasyCurl", L"GET done"),
            L"2026-01-02 03:04:05 [EasyCurl] GET done\r\n");
  // Null tag and message count as empty text, but the brackets, blanks and line end remain.
  EXPECT_EQ(BuildLogLine(L"", nullptr, nullptr), L" [] \r\n");
  // The extension is appended to the full program name and does not replace ".exe".
  EXPECT_EQ(LogFileName(L"OndrelSetup_ab12.exe"), L"OndrelSetup_ab12.exe.log");
}

}  // namespace
