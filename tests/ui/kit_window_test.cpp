// The kit on real native windows: layout and scale, caption dragging, hover and clicks, fake-modal
// boxes, text drawn in the CJK font the prefix maps the skin's face to, and redraws that compose only
// what changed from what the kit keeps.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/common/ui_driver_win.h"
#include "ui/kit/kit_render_win.h"
#include "ui/message_wnd_win.h"

namespace {

using test_support::Click;
using test_support::Pump;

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
  HWND h =
      w->Create(nullptr, nullptr, WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX, 0, true);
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
    test_support::StartKitForTest(c.percent);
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
  test_support::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  HWND h = w->GetHWND();
  EXPECT_EQ(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  w->SetIcon(201);
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_BIG, 0), 0);
  EXPECT_NE(SendMessageW(h, WM_GETICON, ICON_SMALL, 0), 0);

  dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
  w->FindControl(L"lb_folder")->SetToolTipText(L"D:\\Tools\\Ondrel");
  POINT at = test_support::CenterOf(w, L"lb_folder");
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
  test_support::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  HWND h = w->GetHWND();
  auto hit = [&](POINT client) {
    POINT screen = client;
    ClientToScreen(h, &screen);
    return SendMessageW(h, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  };
  POINT off = w->ContentOffset();
  EXPECT_EQ(hit(POINT{off.x + 100, off.y + 100}), HTCAPTION);  // the logo area
  EXPECT_EQ(hit(test_support::CenterOf(w, L"minbtn")), HTCLIENT);
  EXPECT_EQ(hit(test_support::CenterOf(w, L"closebtn")), HTCLIENT);
  EXPECT_EQ(hit(POINT{off.x + 100, off.y + 300}), HTCLIENT);  // below the 270-pixel band
}

TEST_F(KitWindowTest, HoverPressAndClickFollowTheMouseAndSkipDisabledControls) {
  test_support::StartKitForTest(100);
  PlainWindow* w = OpenPlain();
  int clicks = 0;
  ui::Control* inst = w->FindControl(L"btn_inst");
  dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
  inst->AttachClick([&](ui::Control*) {
    ++clicks;
    return true;
  });
  POINT center = test_support::CenterOf(w, L"btn_inst");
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
  test_support::StartKitForTest(100);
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
      case kOk:
      case kNotModal:
        Click(box, L"okbtn");
        break;
      case kCloseButton:
        Click(box, L"closebtn");
        break;
      case kSystemClose:
        SendMessageW(boxHwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        Pump();
        break;
      case kDestroy:
        DestroyWindow(boxHwnd);
        Pump();
        break;
    }
    EXPECT_FALSE(IsWindow(boxHwnd));
    EXPECT_TRUE(IsWindowEnabled(owner->GetHWND()));
    EXPECT_EQ(codes, c.codes);
    DestroyWindow(owner->GetHWND());
    Pump();
  }
}

TEST_F(KitWindowTest, ChineseTextDrawsRealGlyphs) {
  test_support::StartKitForTest(100);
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
  test_support::StartKitForTest(100);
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

// Pointer messages as the system sends them (no pump): onto a control's centre, a press, a release.
void MoveTo(ui::Window* w, const wchar_t* name) {
  POINT at = test_support::CenterOf(w, name);
  SendMessageW(w->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(at.x, at.y));
}
void PressAndRelease(ui::Window* w, const wchar_t* name) {
  POINT at = test_support::CenterOf(w, name);
  SendMessageW(w->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(at.x, at.y));
  SendMessageW(w->GetHWND(), WM_LBUTTONUP, 0, MAKELPARAM(at.x, at.y));
}

bool SameRect(RECT a, RECT b) { return EqualRect(&a, &b) != FALSE; }

std::vector<uint32_t> PixelsOf(const ui::Window* w) {
  SIZE s = w->PixelSize();
  return std::vector<uint32_t>(w->Pixels(), w->Pixels() + static_cast<size_t>(s.cx) * s.cy);
}

// Controls whose text is taller than their box: the title (the label beside the logo, which has no
// name), whose line is a pixel taller than its box at 200 %, and the association boxes, 12 pixels
// high at 100 % around a line of 14, and as much taller at every scale. The two groups change in
// steps of their own, since a redraw's area is one rectangle and one around both would cover their
// spill anyway; a change of colour moves nothing, so only the spill can show it.
std::vector<ui::LabelTemplate*> Title(ui::Window* w) {
  return {dynamic_cast<ui::LabelTemplate*>(
      dynamic_cast<ui::Box*>(w->FindControl(L"ct_logo")->GetParent())->ChildAt(1))};
}
std::vector<ui::LabelTemplate*> AssociationBoxes(ui::Window* w) {
  return {dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"cb_pdf")),
          dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"cb_mobiepub"))};
}
// A full block and a bar: ink from the top of the line to its bottom, in the spill too.
void InkToTheEdges(const std::vector<ui::LabelTemplate*>& controls) {
  for (ui::LabelTemplate* c : controls) c->SetText(L"\x2588|");
}
void Recolour(const std::vector<ui::LabelTemplate*>& controls) {
  for (ui::LabelTemplate* c : controls) {
    c->SetAttribute(L"normaltextcolor", L"#ffff0000");
    c->Invalidate();
  }
}
void OwnText(const std::vector<ui::LabelTemplate*>& controls) {
  for (ui::LabelTemplate* c : controls) c->SetText(L"");
}

TEST_F(KitWindowTest, RedrawsOfWhatChangedLeaveTheSamePixelsAsWholeRedraws) {
  struct Step {
    const char* what;
    std::function<void(PlainWindow*)> act;
  } steps[] = {
      {"hover the install button", [](PlainWindow* w) { MoveTo(w, L"btn_inst"); }},
      {"hover the agreement box", [](PlainWindow* w) { MoveTo(w, L"cb_agree"); }},
      {"tick the agreement box", [](PlainWindow* w) { PressAndRelease(w, L"cb_agree"); }},
      {"untick it", [](PlainWindow* w) { PressAndRelease(w, L"cb_agree"); }},
      {"show a tip",
       [](PlainWindow* w) {
         dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"lb_tips"))->SetText(L"\x8BF7\x9605\x8BFB");
         w->FindControl(L"lb_tips")->SetVisible(true);
       }},
      {"a longer tip",
       [](PlainWindow* w) {
         auto* tips = dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"lb_tips"));
         tips->SetText(L"\x8BF7\x9605\x8BFB\x5E76\x540C\x610F\x534F\x8BAE");
       }},
      {"a shorter tip",
       [](PlainWindow* w) {
         dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"lb_tips"))->SetText(L"\x8BF7");
       }},
      {"expand the options",
       [](PlainWindow* w) {
         dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_check"))->SelectItem(L"hb_expand");
       }},
      {"the title inked to its line's edges", [](PlainWindow* w) { InkToTheEdges(Title(w)); }},
      {"the title's ink in red", [](PlainWindow* w) { Recolour(Title(w)); }},
      {"the title's own text again", [](PlainWindow* w) { OwnText(Title(w)); }},
      {"the association boxes inked so", [](PlainWindow* w) { InkToTheEdges(AssociationBoxes(w)); }},
      {"their ink in red", [](PlainWindow* w) { Recolour(AssociationBoxes(w)); }},
      {"their own texts again", [](PlainWindow* w) { OwnText(AssociationBoxes(w)); }},
      {"a long folder",
       [](PlainWindow* w) {
         dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"lb_folder"))->SetText(std::wstring(120, L'W'));
       }},
      {"hide the tip", [](PlainWindow* w) { w->FindControl(L"lb_tips")->SetVisible(false); }},
      {"the progress page",
       [](PlainWindow* w) {
         dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_insting");
         dynamic_cast<ui::Progress*>(w->FindControl(L"pg_insting"))->SetValue(42);
         dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"lb_insting"))->SetText(L"\x5DF2\x5B89\x88C5  42%");
       }},
      {"progress on",
       [](PlainWindow* w) {
         dynamic_cast<ui::Progress*>(w->FindControl(L"pg_insting"))->SetValue(67);
         dynamic_cast<ui::LabelTemplate*>(w->FindControl(L"lb_insting"))->SetText(L"\x5DF2\x5B89\x88C5  67%");
       }},
      {"close disabled", [](PlainWindow* w) { w->FindControl(L"closebtn")->SetEnabled(false); }},
      {"the install page again",
       [](PlainWindow* w) {
         dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
       }},
      {"leave the window", [](PlainWindow* w) { SendMessageW(w->GetHWND(), WM_MOUSELEAVE, 0, 0); }},
  };
  for (int percent : {100, 150, 200}) {
    SCOPED_TRACE(percent);
    test_support::StartKitForTest(percent);
    PlainWindow* w = OpenPlain();
    dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
    Pump();
    for (const Step& step : steps) {
      SCOPED_TRACE(step.what);
      step.act(w);
      Pump();
      std::vector<uint32_t> partial = PixelsOf(w);
      w->Redraw();
      EXPECT_TRUE(partial == PixelsOf(w));
    }
    DestroyWindow(w->GetHWND());
    Pump();
  }
}

TEST_F(KitWindowTest, HoverAndClickComposeOnlyTheirControlFromWhatIsKept) {
  for (int percent : {100, 150, 200}) {
    SCOPED_TRACE(percent);
    test_support::StartKitForTest(percent);
    PlainWindow* w = OpenPlain();
    dynamic_cast<ui::TabBox*>(w->FindControl(L"tb_bottom"))->SelectItem(L"vb_inst");
    Pump();
    ui::Control* agree = w->FindControl(L"cb_agree");
    ui::Control* inst = w->FindControl(L"btn_inst");
    auto round = [&] {
      MoveTo(w, L"ct_logo");  // over no clickable control: the hover below changes one control
      Pump();
      MoveTo(w, L"btn_inst");
      Pump();
      EXPECT_TRUE(SameRect(w->LastRedrawnArea(), inst->PaintBounds()));
      MoveTo(w, L"ct_logo");
      Pump();
      MoveTo(w, L"cb_agree");
      Pump();
      PressAndRelease(w, L"cb_agree");
      Pump();
      EXPECT_TRUE(SameRect(w->LastRedrawnArea(), agree->PaintBounds()));
    };
    round();
    round();  // the box was ticked and unticked once: every state of both controls was drawn
    ui::RenderWork before = ui::RenderWorkForTesting();
    for (int i = 0; i < 3; ++i) round();
    ui::RenderWork after = ui::RenderWorkForTesting();
    EXPECT_EQ(after.imagesDecoded, before.imagesDecoded);
    EXPECT_EQ(after.partsMade, before.partsMade);
    EXPECT_EQ(after.fillsMade, before.fillsMade);
    EXPECT_EQ(after.textMasks, before.textMasks);
    DestroyWindow(w->GetHWND());
    Pump();
  }
}

TEST(KitCanvas, DrawingStaysInsideTheClip) {
  test_support::StartKitForTest(150);
  ui::ImageRef bk;
  ASSERT_TRUE(ui::ParseImageRef(L"./bk.png", ui::ThemeFolder() + "SetupWnd", &bk));
  ui::ImageRef tips;
  ASSERT_TRUE(
      ui::ParseImageRef(L"file='./tips.png' corner='6,6,6,6'", ui::ThemeFolder() + "SetupWnd", &tips));
  const RECT all{0, 0, 90, 60}, clip{20, 10, 70, 40};
  struct Case {
    const char* what;
    std::function<void(ui::Canvas&)> draw;
  } cases[] = {
      {"fill", [&](ui::Canvas& c) { c.FillRect(all, 0xFF19CC77u); }},
      {"rounded fill",
       [&](ui::Canvas& c) {
         c.FillRect(all, 0xFF19CC77u, SIZE{3, 3});
       }},
      {"image", [&](ui::Canvas& c) { c.DrawImage(bk, all); }},
      {"nine-slice image", [&](ui::Canvas& c) { c.DrawImage(tips, all); }},
      {"text",
       [&](ui::Canvas& c) {
         c.DrawString(L"\x5B89\x88C5", all, L"system_bold_14", 0xFF000000u,
                      ui::kAlignHCenter | ui::kAlignVCenter);
       }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    std::vector<uint32_t> px(90 * 60, 0x80402010u);
    ui::Canvas canvas(px.data(), 90, 60);
    canvas.SetClip(clip);
    k.draw(canvas);
    int inside = 0, outside = 0;
    for (int y = 0; y < 60; ++y) {
      for (int x = 0; x < 90; ++x) {
        bool in = x >= clip.left && x < clip.right && y >= clip.top && y < clip.bottom;
        if (px[y * 90 + x] != 0x80402010u) ++(in ? inside : outside);
      }
    }
    EXPECT_GT(inside, 0);
    EXPECT_EQ(outside, 0);
  }
  ui::StopKit();
}

// The tip label's nine-slice background (corners 6,6,6,6 of a 26 x 26 pill, opaque but for its
// rounded corners) stretched at each scale to every width up to 240 pixels (the longest tip is about
// 210) at the label's height, and to every height up to 60 pixels: its fill and borders stay whole,
// no column or row left out for the window's background to show through.
TEST(KitCanvas, StretchedTipHasNoSeamAtAnySize) {
  for (int percent : {100, 150, 200}) {
    SCOPED_TRACE(percent);
    test_support::StartKitForTest(percent);
    ui::ImageRef tips;
    ASSERT_TRUE(
        ui::ParseImageRef(L"file='./tips.png' corner='6,6,6,6'", ui::ThemeFolder() + "SetupWnd", &tips));
    const int corner = ui::Scale(6);  // as drawn
    std::vector<SIZE> sizes;
    for (int w = 2 * corner; w <= ui::Scale(240); ++w) sizes.push_back(SIZE{w, ui::Scale(20)});
    for (int h = 2 * corner; h <= ui::Scale(60); ++h) sizes.push_back(SIZE{ui::Scale(100), h});
    int seamed = 0;
    for (SIZE s : sizes) {
      const int w = s.cx, h = s.cy;
      std::vector<uint32_t> px(static_cast<size_t>(w) * h, 0);
      ui::Canvas canvas(px.data(), w, h);
      canvas.DrawImage(tips, RECT{0, 0, w, h});
      int open = 0;
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          bool inCorner = (x < corner || x >= w - corner) && (y < corner || y >= h - corner);
          if (!inCorner && (px[static_cast<size_t>(y) * w + x] >> 24) != 255) ++open;
        }
      }
      if (open != 0 && ++seamed <= 5) ADD_FAILURE() << w << " x " << h << ": " << open << " pixels open";
    }
    EXPECT_EQ(seamed, 0) << "sizes with a seam";
  }
  ui::StopKit();
}

}  // namespace
