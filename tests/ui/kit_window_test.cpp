// The kit on real native windows: layout and scale, caption dragging, hover and clicks, fake-modal
// boxes, and text drawn in the CJK font the prefix maps the skin's face to.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <vector>

#include "ui/kit_render.h"
#include "ui/message_wnd.h"
#include "ui_test_support.h"

namespace {

using ui_test::Click;
using ui_test::Pump;

// A window over the setup window's layout with no behaviour of its own.
class PlainWindow : public ui::WindowImplBase {
 public:
  explicit PlainWindow(const wchar_t* folder = L"SetupWnd", const wchar_t* file = L"SetupWnd.xml")
      : folder_(folder), file_(file) {}

 protected:
  std::wstring GetWindowClassName() const override { return L"OndrelKitTestWindow"; }
  std::wstring GetSkinFolder() override { return folder_; }
  std::wstring GetSkinFile() override { return file_; }

 private:
  std::wstring folder_, file_;
};

PlainWindow* OpenPlain() {
  auto* w = new PlainWindow();
  HWND h = w->Create(nullptr, nullptr, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX, 0, true);
  EXPECT_NE(h, nullptr);
  w->CenterWindow();
  w->ShowWindow(true, true);
  Pump();
  return w;
}

class KitWindowTest : public ::testing::Test {
 protected:
  void TearDown() override {
    for (HWND h; (h = FindWindowW(product::kMessageBoxClassName, nullptr)) != nullptr;) DestroyWindow(h);
    for (HWND h; (h = FindWindowW(L"OndrelKitTestWindow", nullptr)) != nullptr;) DestroyWindow(h);
    Pump();
    ui::StopKit();
  }
};

TEST_F(KitWindowTest, LayoutScalesWithTheDisplayAndPicksDoubleSizeImages) {
  struct Case {
    int percent;
    SIZE window;  // client area plus the shadow's corners 5,3,5,7
    int progressWidth;
    SIZE logo;
    SIZE tips;  // no 2x variant: the 1x image scaled
  } cases[] = {
      {100, {610, 428}, 508, {41, 41}, {26, 26}},
      {150, {915, 642}, 762, {62, 62}, {39, 39}},
      {200, {1220, 856}, 1016, {82, 82}, {52, 52}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.percent);
    ui_test::StartKitForTest(c.percent);
    PlainWindow* w = OpenPlain();
    EXPECT_EQ(w->PixelSize().cx, c.window.cx);
    EXPECT_EQ(w->PixelSize().cy, c.window.cy);
    RECT wr;
    GetWindowRect(w->GetHWND(), &wr);
    EXPECT_EQ(wr.right - wr.left, c.window.cx);
    w->Relayout();
    auto* bar = dynamic_cast<ui::Progress*>(w->FindControl(L"pg_insting"));
    ASSERT_NE(bar, nullptr);
    // The control's own width and value come after its class's "stretch" and "_value".
    EXPECT_EQ(bar->FixedWidth(), 508);
    EXPECT_EQ(bar->GetValue(), 1.0);
    EXPECT_EQ(bar->GetMaxValue(), 100);
    auto* bottom = dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"));
    ASSERT_TRUE(bottom->SelectItem(L"vb_insting"));
    w->Relayout();
    EXPECT_EQ(bar->GetPos().right - bar->GetPos().left, c.progressWidth);
    ui::ImageRef logo, tips;
    ASSERT_TRUE(ui::ParseImageRef(L"./logo.png", w->SkinFolderPath(), &logo));
    ASSERT_TRUE(ui::ParseImageRef(L"file='./tips.png' corner='6,6,6,6'", w->SkinFolderPath(), &tips));
    SIZE ls = ui::ImageSize(logo), ts = ui::ImageSize(tips);
    EXPECT_EQ(ls.cx, c.logo.cx);
    EXPECT_EQ(ts.cx, c.tips.cx);
    RECT logoPos = w->FindControl(L"ct_logo")->GetPos();
    EXPECT_EQ(logoPos.right - logoPos.left, c.logo.cx);
    DestroyWindow(w->GetHWND());
    Pump();
  }
}

TEST_F(KitWindowTest, KitStartsFromTheSkinResourceAndStopsCleanly) {
  ui::StopKit();
  EXPECT_FALSE(ui::OpenSkinZip(L"SKIN", 999, ""));
  ASSERT_TRUE(ui::OpenSkinZip(L"SKIN", 202, ""));
  ASSERT_TRUE(ui::StartKit(L"resources\\", nullptr, true, L"themes\\default", L"lang\\zh-CN"));
  EXPECT_EQ(ui::ThemeFolder(), "resources/themes/default/");
  EXPECT_EQ(ui::LanguageTable::GetInstance().GetStringViaID(L"STRID_ONDREL_NAME"), L"Ondrel");
  EXPECT_EQ(ui::LanguageTable::GetInstance().GetStringViaID(L"STRID_ONDREL_UNINST_ONLY"), L"\x5378\x8F7D");
  EXPECT_EQ(ui::Theme::Instance().Font(L"system_bold_35").size, 35);
  EXPECT_GE(ui::DpiPercent(), 100);
  ui::StopKit();
  EXPECT_FALSE(ui::SkinArchive::Instance().IsOpen());
  EXPECT_EQ(ui::LanguageTable::GetInstance().GetStringViaID(L"STRID_ONDREL_NAME"), L"");
  // A kit without its archive starts, answers empty texts and builds no window.
  EXPECT_FALSE(ui::StartKit(L"resources\\", nullptr, true, L"themes\\default", L"lang\\zh-CN"));
  auto* w = new PlainWindow();
  EXPECT_EQ(w->Create(nullptr, nullptr, WS_POPUP, 0, true), nullptr);  // deleted by the kit
  ui::StopKit();
}

TEST_F(KitWindowTest, IconsAndToolTipsReachTheNativeWindow) {
  ui_test::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  HWND h = w->GetHWND();
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  w->SetIcon(201);
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);

  dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
  w->FindControl(L"lb_folder")->SetToolTipText(L"D:\\Tools\\Ondrel");
  POINT at = ui_test::CenterOf(w, L"lb_folder");
  SendMessageW(h, WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
  HWND tip = nullptr;
  for (HWND c = nullptr; (c = FindWindowExW(nullptr, c, TOOLTIPS_CLASSW, nullptr)) != nullptr;) {
    if (GetWindow(c, GW_OWNER) == h) tip = c;
  }
  ASSERT_NE(tip, nullptr);
  wchar_t text[64] = {};
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = h;
  ti.uId = 1;
  ti.lpszText = text;
  SendMessageW(tip, TTM_GETTEXTW, 64, reinterpret_cast<LPARAM>(&ti));
  EXPECT_STREQ(text, L"D:\\Tools\\Ondrel");
}

TEST_F(KitWindowTest, CaptionBandDragsExceptOverButtons) {
  ui_test::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  HWND h = w->GetHWND();
  auto hit = [&](POINT client) {
    POINT screen = client;
    ClientToScreen(h, &screen);
    return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  };
  POINT off = w->ContentOffset();
  EXPECT_EQ(hit(POINT{off.x + 100, off.y + 100}), HTCAPTION);          // the logo area
  EXPECT_EQ(hit(ui_test::CenterOf(w, L"minbtn")), HTCLIENT);
  EXPECT_EQ(hit(ui_test::CenterOf(w, L"closebtn")), HTCLIENT);
  EXPECT_EQ(hit(POINT{off.x + 100, off.y + 300}), HTCLIENT);           // below the 270-pixel band
}

TEST_F(KitWindowTest, HoverPressAndClickFollowTheMouseAndSkipDisabledControls) {
  ui_test::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  int clicks = 0;
  ui::Control* inst = w->FindControl(L"btn_inst");
  dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
  inst->AttachClick([&](ui::Control*) { ++clicks; return true; });
  POINT center = ui_test::CenterOf(w, L"btn_inst");
  LPARAM lp = MAKELPARAM(center.x, center.y);
  SendMessageW(w->GetHWND(), WM_MOUSEMOVE, 0, lp);
  EXPECT_EQ(w->GetHotControl(), inst);
  EXPECT_EQ(inst->GetState(), ui::kStateHot);
  SendMessageW(w->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, lp);
  EXPECT_EQ(inst->GetState(), ui::kStatePushed);
  // Released elsewhere: no click.
  SendMessageW(w->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(center.x - 300, center.y));
  EXPECT_EQ(clicks, 0);
  Click(w, L"btn_inst");
  EXPECT_EQ(clicks, 1);
  inst->SetEnabled(false);
  Click(w, L"btn_inst");
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(inst->GetState(), ui::kStateDisabled);
}

TEST_F(KitWindowTest, FakeModalOwnerComesBackHoweverTheBoxCloses) {
  ui_test::StartKitForTest(100);
  enum How { kOk, kCloseButton, kSystemClose, kDestroy, kNotModal };
  struct Case {
    How how;
    std::vector<unsigned> codes;  // what onClosed received
  } cases[] = {
      {kOk, {1}}, {kCloseButton, {8}}, {kSystemClose, {0}}, {kDestroy, {}}, {kNotModal, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.how));
    PlainWindow* owner = OpenPlain();
    std::vector<unsigned> codes;
    MessageBoxParams p;
    p.text = L"text";
    p.buttonText = L"OK";
    p.modal = c.how != kNotModal;
    p.owner = owner->GetHWND();
    p.onClosed = [&](unsigned code) {
      EXPECT_TRUE(IsWindowEnabled(owner->GetHWND()));  // enabled again before the callback
      codes.push_back(code);
    };
    ASSERT_TRUE(ShowMessageBox(p));
    Pump();
    HWND boxHwnd = FindWindowW(product::kMessageBoxClassName, nullptr);
    ASSERT_NE(boxHwnd, nullptr);
    auto* box = ui::Window::FromHWND(boxHwnd);
    EXPECT_EQ(IsWindowEnabled(owner->GetHWND()) != FALSE, c.how == kNotModal);
    wchar_t title[32] = {};
    GetWindowTextW(boxHwnd, title, 32);
    EXPECT_STREQ(title, L"Ondrel");
    switch (c.how) {
      case kOk: case kNotModal: Click(box, L"okbtn"); break;
      case kCloseButton: Click(box, L"closebtn"); break;
      case kSystemClose: SendMessageW(boxHwnd, WM_SYSCOMMAND, SC_CLOSE, 0); Pump(); break;
      case kDestroy: DestroyWindow(boxHwnd); Pump(); break;
    }
    EXPECT_FALSE(IsWindow(boxHwnd));
    EXPECT_TRUE(IsWindowEnabled(owner->GetHWND()));
    EXPECT_EQ(codes, c.codes);
    DestroyWindow(owner->GetHWND());
    Pump();
  }
}

TEST_F(KitWindowTest, ChineseTextDrawsRealGlyphs) {
  ui_test::StartKitForTest(100);
  // Two different characters: real glyphs differ, missing-glyph boxes would not.
  auto render = [](const wchar_t* text) {
    std::vector<uint32_t> px(64 * 40, 0);
    ui::Canvas canvas(px.data(), 64, 40);
    canvas.DrawString(text, RECT{0, 0, 64, 40}, L"system_17", 0xFF000000u, 0);
    return px;
  };
  std::vector<uint32_t> a = render(L"\x8BA9"), b = render(L"\x529E");
  int inkA = 0, differ = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    if ((a[i] >> 24) > 128) ++inkA;
    if ((a[i] >> 24) != (b[i] >> 24)) ++differ;
  }
  EXPECT_GT(inkA, 20);
  EXPECT_GT(differ, 20);
  EXPECT_EQ(ui::FontFace(L"system"), L"\x5FAE\x8F6F\x96C5\x9ED1");
}

TEST_F(KitWindowTest, DrawnWindowIsOpaqueInsideAndShadowedAround) {
  ui_test::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  w->Redraw();
  const uint32_t* px = w->Pixels();
  SIZE s = w->PixelSize();
  POINT off = w->ContentOffset();
  EXPECT_EQ(px[(off.y + 200) * s.cx + off.x + 300] >> 24, 255u);
  uint32_t shadow = px[(s.cy - 3) * s.cx + s.cx / 2] >> 24;  // inside the 7-pixel bottom corner
  EXPECT_GT(shadow, 0u);
  EXPECT_LT(shadow, 255u);
  EXPECT_EQ(px[0] >> 24, 0u);
}

}  // namespace
