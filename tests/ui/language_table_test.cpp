#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "ui/kit/language_table.h"
#include "ui/kit/skin_archive.h"

namespace {

std::map<std::wstring, std::wstring> Parse(const std::string& text) {
  return ui::ParseLanguageFile(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

TEST(LanguageFile, LinesAreTrimmedSplitOnceAndCommentsSkipped) {
  struct Case {
    const char* line;
    const wchar_t* key;  // nullptr: the line defines nothing
    const wchar_t* value;
  } cases[] = {
      {"A = b\r", L"A", L"b"},
      {"\t A\t=\tb c \r", L"A", L"b c"},
      {"STRID_X=\xEF\xBC\x9C\xE8\x87\xAA", L"STRID_X", L"\xFF1C\x81EA"},
      {"no equals sign", nullptr, nullptr},
      {"A = b = c", nullptr, nullptr},
      {"; STRID_EXAMPLE = shown in the head comment", nullptr, nullptr},
      {"ST;RID = comment too", nullptr, nullptr},
      {"EMPTY =", L"EMPTY", L""},
      {"SPACED = \xE8\xAE\xA9 \xE5\x8A\x9E", L"SPACED", L"\x8BA9 \x529E"},
  };
  for (const auto& c : cases) {
    auto table = Parse(c.line);
    if (c.key == nullptr) {
      EXPECT_TRUE(table.empty()) << c.line;
    } else {
      ASSERT_EQ(table.size(), 1u) << c.line;
      EXPECT_EQ(table.begin()->first, c.key) << c.line;
      EXPECT_EQ(table.begin()->second, c.value) << c.line;
    }
  }
}

TEST(LanguageFile, LaterIdReplacesEarlierAndBomStaysOnFirstLine) {
  auto table = Parse(
      "\xEF\xBB\xBF"
      "FIRST = 1\r\nA = old\r\nA = new\r\nLAST = end");
  EXPECT_EQ(table.count(L"FIRST"), 0u);
  EXPECT_EQ(table.count(L"\xFEFF"
                        L"FIRST"),
            1u);
  EXPECT_EQ(table[L"A"], L"new");
  EXPECT_EQ(table[L"LAST"], L"end");
}

TEST(LanguageFile, MalformedUtf8BecomesReplacementCharacters) {
  auto table = Parse("A = x\xC3(\xE2\x82\r\nB = \xF0\x9F\x98\x80");
  EXPECT_EQ(table[L"A"], L"x\xFFFD(\xFFFD\xFFFD");
  std::wstring smile = table[L"B"];
  EXPECT_EQ(smile.size(), sizeof(wchar_t) == 2 ? 2u : 1u);
}

TEST(LanguageFile, OverlongUtf8IsRefusedLikeOtherMalformedBytes) {
  const std::wstring bad(1, L'\xFFFD');
  struct Case {
    const char* bytes;
    std::wstring text;
  } cases[] = {
      {"\xC0\xAF", bad + bad},                      // '/' in two bytes
      {"\xC1\xBF", bad + bad},                      // U+007F in two bytes
      {"\xC0\x80", bad + bad},                      // NUL in two bytes
      {"\xE0\x80\xAF", bad + bad + bad},            // '/' in three bytes
      {"\xE0\x9F\xBF", bad + bad + bad},            // U+07FF in three bytes
      {"\xF0\x80\x80\xAF", bad + bad + bad + bad},  // '/' in four bytes
      {"\xF0\x8F\xBF\xBF", bad + bad + bad + bad},  // U+FFFF in four bytes
      {"\xC2\x80", L"\x0080"},                      // the shortest forms at each limit stay
      {"\xE0\xA0\x80", L"\x0800"},
  };
  for (const auto& c : cases) {
    auto table = Parse(std::string("A = x") + c.bytes + "y");
    EXPECT_EQ(table[L"A"], L"x" + c.text + L"y") << c.bytes;
  }
  // An overlong '=' splits nothing, an overlong ';' marks no comment.
  EXPECT_TRUE(Parse("A \xC0\xBD b").empty());
  auto table = Parse("\xC0\xBBK = v");
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.begin()->first, bad + bad + L"K");
}

TEST(LanguageTable, LookupTurnsEscapesIntoLineBreaksAndMissesAreEmpty) {
  ui::LanguageTable table;
  std::string text = "A = one\\r\\ntwo\r\nB = back\\\\slash \\t";
  table.Load(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  EXPECT_EQ(table.GetStringViaID(L"A"), L"one\r\ntwo");
  EXPECT_EQ(table.GetStringViaID(L"B"), L"back\\\\slash \\t");
  EXPECT_EQ(table.GetStringViaID(L""), L"");
  EXPECT_EQ(table.GetStringViaID(L"MISSING"), L"");
}

std::string ShippedLanguageFile() {
  ui::SkinArchive zip;
  std::ifstream in(ONDREL_SKIN_ZIP_PATH, std::ios::binary);
  static std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_TRUE(zip.Open(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), ""));
  std::vector<uint8_t> ini;
  EXPECT_TRUE(zip.Read("resources/lang/zh-CN/gdstrings.ini", &ini));
  return std::string(ini.begin(), ini.end());
}

TEST(ShippedLanguageFile, HoldsEveryIdInOrderWithTheExactTexts) {
  std::string ini = ShippedLanguageFile();
  ASSERT_GE(ini.size(), 3u);
  EXPECT_EQ(ini.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_NE(ini.find("\r\n"), std::string::npos);
  EXPECT_NE(ini.find("STRID_ONDREL_EXPAND=\xEF\xBC\x9C"), std::string::npos);
  auto table = ui::ParseLanguageFile(reinterpret_cast<const uint8_t*>(ini.data()), ini.size());

  const char* order[] = {"STRING_OK",
                         "STRING_CANCEL",
                         "STRID_ONDREL_NAME",
                         "STRID_ONDREL_KNOWN",
                         "STRID_ONDREL_CANCLE",
                         "STRID_ONDREL_OK",
                         "STRID_ONDREL_SURE_EXIT",
                         "STRID_ONDREL_DESC",
                         "STRID_ONDREL_BROWSE",
                         "STRID_ONDREL_INSTING",
                         "STRID_ONDREL_START_DESC",
                         "STRID_ONDREL_INST_DESC",
                         "STRID_ONDREL_INST",
                         "STRID_ONDREL_INSTALL_AGREE",
                         "STRID_ONDREL_AGREE",
                         "STRID_ONDREL_USEAGREE",
                         "STRID_ONDREL_AND",
                         "STRID_ONDREL_PRIVACY",
                         "STRID_ONDREL_INSTOK",
                         "STRID_ONDREL_INSTOK_DESC",
                         "STRID_ONDREL_UNINST",
                         "STRID_ONDREL_UNINST_START_DESC",
                         "STRID_ONDREL_UNINST_DESC",
                         "STRID_ONDREL_UNINSTING",
                         "STRID_ONDREL_TRY",
                         "STRID_ONDREL_UNINSTOK",
                         "STRID_ONDREL_UNINSTOK_DESC",
                         "STRID_ONDREL_INST_ERROR",
                         "STRID_ONDREL_INST_ERROR_UNZIP",
                         "STRID_ONDREL_INST_ERROR_CREATE_DIR",
                         "STRID_ONDREL_INST_ERROR_WRITE_FILE",
                         "STRID_ONDREL_INST_ERROR_NO_EMBEDDED_FILE",
                         "STRID_ONDREL_INST_ERROR_EMBEDDED_FILE",
                         "STRID_ONDREL_UNINST_ONLY",
                         "STRID_ONDREL_TIPS_DIR_UNVALID",
                         "STRID_ONDREL_TIPS_DIR_NOTWRITE",
                         "STRID_ONDREL_TIPS_DIR_NOSPACE",
                         "STRID_ONDREL_ASSOC_PDF",
                         "STRID_ONDREL_ASSOC_MOBUEPUB",
                         "STRID_ONDREL_UNEXPAND",
                         "STRID_ONDREL_EXPAND",
                         "STRID_ONDREL_NO_INST",
                         "STRID_ONDREL_INST_BY_GUARD",
                         "STRID_ONDREL_TIPS_USER_AGREE"};
  EXPECT_EQ(table.size(), 44u);
  size_t last = 0;
  for (const char* id : order) {
    std::wstring wid(id, id + std::char_traits<char>::length(id));
    EXPECT_EQ(table.count(wid), 1u) << id;
    size_t at = ini.find(std::string("\n") + id + " =");
    if (at == std::string::npos) at = ini.find(std::string("\n") + id + "=");
    ASSERT_NE(at, std::string::npos) << id;
    EXPECT_GT(at, last) << id << " is out of order";
    last = at;
  }

  struct {
    const wchar_t* id;
    const wchar_t* text;
  } texts[] = {
      {L"STRID_ONDREL_NAME", L"Ondrel"},
      {L"STRID_ONDREL_UNINST_ONLY", L"\x5378\x8F7D"},
      {L"STRID_ONDREL_INSTING", L"\x5DF2\x5B89\x88C5  %d%%"},
      {L"STRID_ONDREL_START_DESC", L"\x8BA9 \x529E \x516C\x3001\x5B66 \x4E60 \x66F4 \x8F7B \x677E"},
      {L"STRID_ONDREL_EXPAND", L"\xFF1C\x81EA\x5B9A\x4E49\x9009\x9879"},
      {L"STRID_ONDREL_UNEXPAND", L"\xFF1E\x6536\x8D77"},
      {L"STRID_ONDREL_KNOWN", L"\x6211\x77E5\x9053\x4E86"},
      {L"STRID_ONDREL_TIPS_USER_AGREE", L"\x8BF7\x9605\x8BFB\x5E76\x540C\x610F\x534F\x8BAE"},
      {L"STRID_ONDREL_INST_ERROR_NO_EMBEDDED_FILE",
       L"\x6CA1\x6709\x627E\x5230\x5185\x7F6E\x5B89\x88C5\x6587\x4EF6"},
      {L"STRID_ONDREL_INST_ERROR_EMBEDDED_FILE", L"\x89E3\x6790\x5B89\x88C5\x6587\x4EF6\x5931\x8D25"},
  };
  for (const auto& t : texts) EXPECT_EQ(table[t.id], t.text) << std::wstring(t.id).size();
}

}  // namespace
