// How component names are read the way Windows reads them: climbing, trailing dots and blanks,
// device names, and the upper case that names compare by.
#include <gtest/gtest.h>

#include <cwchar>
#include <string>

#include "util/path_rules.h"

namespace {

// Feeds tables of characters and names to the path rules and compares each answer with the
// expected one. The first test maps single code units to upper case; the second asks three
// independent questions about each component, so a row can answer yes to more than one.
TEST(PathRules, UpperCaseIsNtfsStyleForEachCodeUnit) {
  struct Case {
    wchar_t in, out;
  } cases[] = {
      {L'a', L'A'},     {L'z', L'Z'},     {L'A', L'A'},     {L'0', L'0'},     {L'\\', L'\\'},
      {0xE0, 0xC0},     {0xF6, 0xD6},     {0xF7, 0xF7},     {0xFE, 0xDE},     {0xFF, 0x178},
      {0xDF, 0xDF},     {0x100, 0x100},   {0x101, 0x100},   {0x12F, 0x12E},   {0x131, L'I'},
      {0x3B1, 0x391},   {0x3C2, 0x3A3},   {0x430, 0x410},   {0x45F, 0x40F},   {0x561, 0x531},
      {0xFF41, 0xFF21}, {0xFF5A, 0xFF3A}, {0xFF21, 0xFF21}, {0x4E2D, 0x4E2D}, {0xD800, 0xD800},
      {0xDFFF, 0xDFFF}, {0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(static_cast<unsigned>(UpcaseNameChar(c.in)), static_cast<unsigned>(c.out))
        << std::hex << unsigned(c.in);
    // Mapping twice must change nothing more: 0xFF becomes 0x178 and stays there.
    EXPECT_EQ(UpcaseNameChar(UpcaseNameChar(c.in)), UpcaseNameChar(c.in));
  }
}

TEST(PathRules, ComponentsWindowsReadsAsSomethingElse) {
  struct Case {
    const wchar_t* component;
    bool climbs, trailing, device;
  } cases[] = {
      {L"..", true, true, false},       {L". .", true, true, false},
      {L"...", true, true, false},      {L".", false, true, false},
      {L"a.", false, true, false},      {L"a ", false, true, false},
      {L"..a", false, false, false},    {L"NUL", false, false, true},
      {L"nul.txt", false, false, true}, {L"Con .log", false, false, true},
      {L"COM7", false, false, true},    {L"lpt\x00B2", false, false, true},
      {L"CONOUT$", false, false, true}, {L"conin$.x", false, false, true},
      {L"COM0", false, false, false},   {L"NULL", false, false, false},
      {L"xNUL", false, false, false},   {L"", false, false, false},
  };
  for (const Case& c : cases) {
    const size_t n = std::wcslen(c.component);
    // This narrow copy serves only the failure messages; the rules get the wide text with its
    // length.
    const std::string name(c.component, c.component + n);
    // ". ." climbs although a blank parts the dots, while a single "." does not and "..a" is an
    // ordinary name.
    EXPECT_EQ(IsClimbingComponent(c.component, n), c.climbs) << name;
    EXPECT_EQ(EndsWithDotOrBlank(c.component, n), c.trailing) << name;
    // The extension and blanks before it do not count, so "Con .log" is still a device. The whole
    // base name has to match, so "NULL" and "xNUL" are not, and neither is "COM0".
    EXPECT_EQ(IsReservedDeviceName(c.component, n), c.device) << name;
  }
}

}  // namespace
