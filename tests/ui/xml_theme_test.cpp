/*
 * Checks the XML reader, the theme tables loaded from XML and the integer list parser against
 * small inputs written in the tests, so no skin archive is needed. A null tree means that the
 * document was refused, and the malformed cases also require a reason in the error string.
 */
#include <gtest/gtest.h>

#include <string>

#include "ui/kit/theme.h"
#include "ui/kit/xml.h"

namespace {

// Passes the exact byte count, so the parser need not look for a NUL. Tests that only want the
// tree leave err null.
std::unique_ptr<ui::XmlElement> Parse(const std::string& s, std::string* err = nullptr) {
  return ui::ParseXml(reinterpret_cast<const uint8_t*>(s.data()), s.size(), err);
}

TEST(Xml, KeepsAttributesInDocumentOrderAndSkipsComments) {
  auto root = Parse(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?>\n<!-- head -->\n<Window size=\"1,2\" a='x &amp; &lt;y&gt; "
      "&#x4E2D;'>"
      "<!-- <Button name=\"hidden\"/> --><VBox><Label name=\"l\" width=\"5\" width=\"6\"/></VBox></Window>");
  ASSERT_TRUE(root);
  EXPECT_EQ(root->name, L"Window");
  ASSERT_EQ(root->attributes.size(), 2u);
  EXPECT_EQ(root->attributes[1].second, L"x & <y> \x4E2D");
  ASSERT_EQ(root->children.size(), 1u);
  const auto& label = *root->children[0]->children.at(0);
  // A repeated attribute is kept as an entry of its own: name, width 5 and width 6 make three, and
  // index 2 is the later width.
  ASSERT_EQ(label.attributes.size(), 3u);
  EXPECT_EQ(label.attributes[2].second, L"6");
}

TEST(Xml, RejectsMalformedDocuments) {
  const char* bad[] = {"",           "<a>",      "<a></b>",  "<a x=1/>",
                       "<a x=\"1/>", "<a/><b/>", "text<a/>", "<a><!-- x</a>"};
  for (const char* s : bad) {
    std::string err;
    EXPECT_FALSE(Parse(s, &err)) << s;
    EXPECT_FALSE(err.empty()) << s;
  }
  std::string deep;
  for (int i = 0; i < 100; ++i) deep += "<a>";
  for (int i = 0; i < 100; ++i) deep += "</a>";
  // The tags balance, so it is the nesting of 100 levels that gets this document refused.
  EXPECT_FALSE(Parse(deep));
}

TEST(Theme, ReadsFontsColoursAndClasses) {
  std::string xml =
      "<Global><Font id=\"system_12\" name=\"system\" size=\"12\" default=\"true\"/>"
      "<Font id=\"b35\" name=\"system\" size=\"35\" bold=\"true\"/>"
      "<TextColor name=\"warning\" value=\"#ffFF992B\"/>"
      "<Class name=\"c\" height=\"6\" width=\"stretch\"/></Global>";
  ui::Theme theme;
  ASSERT_TRUE(theme.Load(reinterpret_cast<const uint8_t*>(xml.data()), xml.size()));
  EXPECT_EQ(theme.Font(L"b35").size, 35);
  EXPECT_TRUE(theme.Font(L"b35").bold);
  // An unknown id falls back to the font marked default="true", here the one of size 12.
  EXPECT_EQ(theme.Font(L"unknown").size, 12);
  uint32_t c = 0;
  EXPECT_TRUE(theme.Color(L"warning", &c));
  EXPECT_EQ(c, 0xFFFF992Bu);
  EXPECT_TRUE(theme.Color(L"#123456", &c));
  // Six digits carry no alpha, so the colour comes back opaque, with FF on top.
  EXPECT_EQ(c, 0xFF123456u);
  EXPECT_FALSE(theme.Color(L"nocolour", &c));
  const ui::AttributeList* cls = theme.Class(L"c");
  ASSERT_TRUE(cls);
  // The class's own name is not among its attributes, which leaves height and width.
  ASSERT_EQ(cls->size(), 2u);
  EXPECT_EQ((*cls)[0].first, L"height");
}

TEST(IntList, ExactCountOnly) {
  int v[4];
  EXPECT_TRUE(ui::ParseIntList(L"5,3,5,7", v, 4));
  EXPECT_EQ(v[3], 7);
  EXPECT_TRUE(ui::ParseIntList(L" 1, -2 ,3,4", v, 4));
  EXPECT_EQ(v[1], -2);
  EXPECT_FALSE(ui::ParseIntList(L"1,2,3", v, 4));
  EXPECT_FALSE(ui::ParseIntList(L"1,2,3,4,5", v, 4));
  EXPECT_FALSE(ui::ParseIntList(L"1,a,3,4", v, 4));
  // Too large for a 32-bit int, so the list is refused rather than wrapped.
  EXPECT_FALSE(ui::ParseIntList(L"99999999999,1,1,1", v, 4));
}

}  // namespace
