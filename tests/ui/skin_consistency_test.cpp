// The shipped skin archive against what the windows' code relies on: named controls, pages, texts
// and images (1x, and 2x where the windows scale above 100 %).
#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <set>
#include <string>

#include "ui/kit/image_ref.h"
#include "ui/kit/language_table.h"
#include "ui/kit/skin_archive.h"
#include "ui/kit/theme.h"
#include "ui/kit/xml.h"

namespace {

const std::string kTheme = "resources/themes/default/";

// The archive, texts and theme are static: they are loaded once for the suite and shared by its
// tests, which only look things up in them.
class ShippedSkin : public ::testing::Test {
 protected:
  // The order matters: the language file and global.xml are read out of zip_, so the archive has
  // to be open first.
  static void SetUpTestSuite() {
    std::ifstream in(ONDREL_SKIN_ZIP_PATH, std::ios::binary);
    bytes_ = std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_TRUE(zip_.Open(reinterpret_cast<const uint8_t*>(bytes_.data()), bytes_.size(), ""));
    std::vector<uint8_t> ini;
    ASSERT_TRUE(zip_.Read("resources/lang/zh-CN/gdstrings.ini", &ini));
    texts_ = ui::ParseLanguageFile(ini.data(), ini.size());
    std::vector<uint8_t> global;
    ASSERT_TRUE(zip_.Read(kTheme + "global.xml", &global));
    ASSERT_TRUE(theme_.Load(global.data(), global.size()));
  }

  // Failures are recorded with EXPECT because the ASSERT macros only work in functions returning
  // void. A caller can therefore get null and has to test the result before using it.
  static std::unique_ptr<ui::XmlElement> Layout(const std::string& path) {
    std::vector<uint8_t> b;
    EXPECT_TRUE(zip_.Read(path, &b)) << path;
    std::string err;
    auto doc = ui::ParseXml(b.data(), b.size(), &err);
    EXPECT_TRUE(doc) << path << ": " << err;
    return doc;
  }

  // Visits an element before its children, and the children in their stored order, down to the
  // leaves.
  static void Walk(const ui::XmlElement& el, const std::function<void(const ui::XmlElement&)>& fn) {
    fn(el);
    for (const auto& c : el.children) Walk(*c, fn);
  }

  // The result is a set, so a name used twice in a layout still counts as one. Elements without a
  // name attribute are left out.
  static std::set<std::wstring> Names(const ui::XmlElement& root) {
    std::set<std::wstring> names;
    Walk(root, [&](const ui::XmlElement& el) {
      if (const auto* n = el.Find(L"name")) names.insert(*n);
    });
    return names;
  }

  // Every image string of a layout, with the classes' images it names, resolved to archive paths.
  static std::set<std::string> Images(const ui::XmlElement& root, const std::string& folder) {
    std::set<std::string> files;
    auto add = [&](const std::wstring& attr, const std::wstring& value, const std::string& base) {
      // The length test comes first because size() - 5 would wrap round for a shorter name and
      // compare would throw. With "bkimage" the comparison starts at 2 and finds "image".
      if (attr.size() < 5 || (attr.compare(attr.size() - 5, 5, L"image") != 0)) return;
      ui::ImageRef ref;
      // A value that ParseImageRef does not accept adds nothing and is not reported as a failure.
      if (ui::ParseImageRef(value, base, &ref)) files.insert(ref.file);
    };
    Walk(root, [&](const ui::XmlElement& el) {
      for (const auto& a : el.attributes) {
        add(a.first, a.second, folder);
        if (a.first == L"class") {
          // The whole attribute value is looked up as one class name. Images named by the class
          // are resolved against the layout's folder, just like those written on the element
          // itself.
          const ui::AttributeList* cls = theme_.Class(a.second);
          EXPECT_NE(cls, nullptr) << std::string(a.second.begin(), a.second.end());
          // An unknown class has already been recorded as a failure. This test keeps the walk
          // going, so one run can report several of them.
          if (cls)
            for (const auto& ca : *cls) add(ca.first, ca.second, folder);
        }
      }
    });
    return files;
  }

  static std::string bytes_;
  static ui::SkinArchive zip_;
  static std::map<std::wstring, std::wstring> texts_;
  static ui::Theme theme_;
};

// zip_ was opened on a pointer into bytes_. Statics of one source file are destroyed in reverse
// order of definition, so defining bytes_ first keeps the buffer alive until the archive is gone.
std::string ShippedSkin::bytes_;
ui::SkinArchive ShippedSkin::zip_;
std::map<std::wstring, std::wstring> ShippedSkin::texts_;
ui::Theme ShippedSkin::theme_;

TEST_F(ShippedSkin, LayoutsHoldEveryControlAndPageTheCodeUses) {
  auto setup = Layout(kTheme + "SetupWnd/SetupWnd.xml");
  auto box = Layout(kTheme + "MessageWnd/MessageWnd.xml");
  ASSERT_TRUE(setup && box);
  std::set<std::wstring> names = Names(*setup);
  // These names must match the layout's spelling and case exactly, as the set compares plain
  // strings. Renaming a control in the layout means changing this list too.
  for (const wchar_t* n : {L"tb_bottom",  L"tb_check",          L"lb_desc",      L"lb_insting",
                           L"pg_insting", L"lb_tips",           L"closebtn",     L"minbtn",
                           L"lb_folder",  L"btn_instexit",      L"btn_expand",   L"btn_unexpand",
                           L"cb_pdf",     L"cb_mobiepub",       L"btn_inst",     L"btn_instbyguard",
                           L"btn_browse", L"btn_use_agreement", L"btn_privacy",  L"cb_agree",
                           L"vb_inst",    L"vb_noinst",         L"vb_guardinst", L"vb_insting",
                           L"hb_expand",  L"hb_unexpand"}) {
    EXPECT_EQ(names.count(n), 1u) << std::string(n, n + wcslen(n));
  }
  EXPECT_EQ(names.count(L"btn_instok"), 0u);  // only in a comment
  std::set<std::wstring> boxNames = Names(*box);
  for (const wchar_t* n : {L"lb_text", L"okbtn", L"ct_icon", L"closebtn"}) EXPECT_EQ(boxNames.count(n), 1u);
  EXPECT_EQ(*setup->Find(L"size"), L"600,418");
  EXPECT_EQ(*setup->Find(L"caption"), L"0,0,0,270");
  EXPECT_EQ(*box->Find(L"size"), L"380,160");
}

TEST_F(ShippedSkin, EveryTextIdHasItsText) {
  // Starts with ids that are required whether or not a layout mentions them. The walk below adds
  // the textid of each element, and the set merges duplicates.
  std::set<std::wstring> ids = {L"STRID_ONDREL_NAME",
                                L"STRID_ONDREL_UNINST_ONLY",
                                L"STRID_ONDREL_KNOWN",
                                L"STRID_ONDREL_INSTING",
                                L"STRID_ONDREL_START_DESC",
                                L"STRID_ONDREL_INST_DESC",
                                L"STRID_ONDREL_INST_ERROR_UNZIP",
                                L"STRID_ONDREL_INST_ERROR_CREATE_DIR",
                                L"STRID_ONDREL_INST_ERROR_WRITE_FILE",
                                L"STRID_ONDREL_INST_ERROR_NO_EMBEDDED_FILE",
                                L"STRID_ONDREL_INST_ERROR_EMBEDDED_FILE",
                                L"STRID_ONDREL_TIPS_DIR_UNVALID",
                                L"STRID_ONDREL_TIPS_DIR_NOTWRITE",
                                L"STRID_ONDREL_TIPS_DIR_NOSPACE",
                                L"STRID_ONDREL_TIPS_USER_AGREE"};
  for (const char* layout : {"SetupWnd/SetupWnd.xml", "MessageWnd/MessageWnd.xml"}) {
    auto doc = Layout(kTheme + layout);
    ASSERT_TRUE(doc);
    Walk(*doc, [&](const ui::XmlElement& el) {
      if (const auto* id = el.Find(L"textid")) ids.insert(*id);
    });
  }
  for (const auto& id : ids) {
    auto it = texts_.find(id);
    // This has to be an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(it, texts_.end()) << std::string(id.begin(), id.end());
    EXPECT_FALSE(it->second.empty()) << std::string(id.begin(), id.end());
  }
  // The progress text keeps exactly one number.
  const std::wstring& insting = texts_[L"STRID_ONDREL_INSTING"];
  EXPECT_EQ(insting.find(L"%d"), insting.rfind(L"%d"));
}

TEST_F(ShippedSkin, EveryImageExistsAndScaledOnesHaveTheirDoubleSize) {
  std::set<std::string> images;
  for (const char* folder : {"SetupWnd", "MessageWnd"}) {
    auto doc = Layout(kTheme + folder + "/" + folder + ".xml");
    ASSERT_TRUE(doc);
    for (const auto& f : Images(*doc, kTheme + folder)) images.insert(f);
  }
  // Added by hand, so it is checked even if neither layout names it.
  images.insert(kTheme + "shadow/bk_shadow.png");
  // Guards the loop below against passing on a nearly empty set, for example if the attribute
  // filter stopped matching.
  EXPECT_GE(images.size(), 30u);
  // Drawn at their own size or stretched: no double-size variant needed.
  const std::set<std::string> oneSize = {"bk.png", "tips.png", "progress_green_bg.png",
                                         "progress_green_fg.png", "bk_shadow.png"};
  for (const std::string& f : images) {
    EXPECT_TRUE(zip_.Contains(f)) << f;
    // Keeps what follows the last slash, so a path ending in "SetupWnd/bk.png" gives "bk.png". The
    // exceptions are thus matched by file name alone, in whichever folder the image lies.
    std::string name = f.substr(f.rfind('/') + 1);
    if (oneSize.count(name) == 0) EXPECT_TRUE(zip_.Contains(ui::DoubleSizePath(f))) << ui::DoubleSizePath(f);
  }
  // The box's spare icon comes in both sizes too.
  EXPECT_TRUE(zip_.Contains(kTheme + "MessageWnd/success.png"));
  EXPECT_TRUE(zip_.Contains(kTheme + "MessageWnd/2x/success.png"));
}

TEST_F(ShippedSkin, LayoutsUseOnlyDefinedFontsAndColours) {
  // Each layout file carries the name of its folder, so "SetupWnd" leads to SetupWnd/SetupWnd.xml.
  for (const char* folder : {"SetupWnd", "MessageWnd"}) {
    auto doc = Layout(kTheme + folder + "/" + folder + ".xml");
    ASSERT_TRUE(doc);
    Walk(*doc, [&](const ui::XmlElement& el) {
      for (const auto& a : el.attributes) {
        std::string what =
            std::string(a.first.begin(), a.first.end()) + "=" + std::string(a.second.begin(), a.second.end());
        uint32_t argb;
        if (a.first == L"font") EXPECT_TRUE(theme_.HasFont(a.second)) << what;
        // The suffix test takes names longer than "color" itself, so "textcolor" is checked while
        // a plain "color" attribute is not. The length test also keeps size() - 5 from wrapping
        // round.
        bool colour = a.first == L"bkcolor" || a.first == L"bordercolor" ||
                      (a.first.size() > 5 && a.first.compare(a.first.size() - 5, 5, L"color") == 0);
        // Only the success of the lookup counts here; the value written to argb is not looked at.
        if (colour) EXPECT_TRUE(theme_.Color(a.second, &argb)) << what;
      }
    });
  }
}

}  // namespace
