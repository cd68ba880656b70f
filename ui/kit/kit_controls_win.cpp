#include "ui/kit/kit_controls_win.h"

#include <algorithm>
#include <cwchar>

#include "ui/kit/kit_win.h"
#include "ui/kit/kit_log.h"
#include "ui/kit/kit_render_win.h"
#include "ui/kit/kit_window_win.h"

namespace ui {
namespace {

bool ParseInsets(const std::wstring& value, Insets* out) {
  int v[4];
  if (ParseIntList(value, v, 4)) {
    *out = Insets{v[0], v[1], v[2], v[3]};
    return true;
  }
  if (ParseIntList(value, v, 1)) {
    *out = Insets{v[0], v[0], v[0], v[0]};
    return true;
  }
  return false;
}

bool ParseSize(const std::wstring& value, int* out) {
  if (value == L"stretch") *out = kSizeStretch;
  else if (value == L"auto") *out = kSizeAuto;
  else {
    int v;
    if (!ParseIntList(value, &v, 1) || v < 0) return false;
    *out = v;
  }
  return true;
}

bool ParseColorAttr(const std::wstring& value, uint32_t* out) {
  if (Theme::Instance().Color(value, out)) return true;
  KitLog(L"colour \"%ls\" is not defined", value.c_str());
  return false;
}

int StateIndex(const std::wstring& prefix) {
  if (prefix == L"normal") return kStateNormal;
  if (prefix == L"hot") return kStateHot;
  if (prefix == L"pushed") return kStatePushed;
  if (prefix == L"disabled") return kStateDisabled;
  return -1;
}

// "normalimage" -> ("normal", "image"); false when the name is not a state attribute.
bool SplitStateAttr(const std::wstring& name, const wchar_t* suffix, int* state) {
  size_t n = wcslen(suffix);
  if (name.size() <= n || name.compare(name.size() - n, n, suffix) != 0) return false;
  *state = StateIndex(name.substr(0, name.size() - n));
  return *state >= 0;
}

RECT Inset(const RECT& rc, const Insets& in) {
  return RECT{rc.left + Scale(in.left), rc.top + Scale(in.top), rc.right - Scale(in.right),
              rc.bottom - Scale(in.bottom)};
}

bool Contains(const RECT& rc, POINT pt) {
  return pt.x >= rc.left && pt.x < rc.right && pt.y >= rc.top && pt.y < rc.bottom;
}

bool IsEmptyRect(const RECT& rc) { return rc.right <= rc.left || rc.bottom <= rc.top; }

// Grows into to cover what; empty rectangles add nothing.
void AddRect(RECT* into, const RECT& what) {
  if (IsEmptyRect(what)) return;
  if (IsEmptyRect(*into)) {
    *into = what;
    return;
  }
  into->left = std::min(into->left, what.left);
  into->top = std::min(into->top, what.top);
  into->right = std::max(into->right, what.right);
  into->bottom = std::max(into->bottom, what.bottom);
}

bool SameRect(const RECT& a, const RECT& b) {
  if (IsEmptyRect(a) || IsEmptyRect(b)) return IsEmptyRect(a) && IsEmptyRect(b);
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

void AddImageArea(RECT* into, const ImageRef& image, const RECT& pos) {
  if (!image.file.empty()) AddRect(into, ImageArea(image, pos));
}

}  // namespace

Control::~Control() {
  if (window_ != nullptr) window_->ForgetControl(this);
}

void Control::SetWindow(Window* window, Control* parent) {
  window_ = window;
  parent_ = parent;
}

std::string Control::SkinFolder() const {
  return window_ != nullptr ? window_->SkinFolderPath() : ThemeFolder();
}

bool Control::SetImageAttribute(ImageRef* ref, std::wstring* text, const std::wstring& value) {
  *text = value;
  if (value.empty()) {
    *ref = ImageRef();
    return true;
  }
  if (!ParseImageRef(value, SkinFolder(), ref)) {
    KitLog(L"image string \"%ls\" names no file", value.c_str());
    return false;
  }
  return true;
}

bool Control::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int state;
  if (name == L"name") name_ = value;
  else if (name == L"class") {
    size_t i = 0;
    while (i < value.size()) {
      size_t j = value.find(L' ', i);
      if (j == std::wstring::npos) j = value.size();
      std::wstring cls = value.substr(i, j - i);
      if (!cls.empty()) {
        const AttributeList* attrs = Theme::Instance().Class(cls);
        if (attrs == nullptr) KitLog(L"class \"%ls\" is not defined", cls.c_str());
        else
          for (const auto& a : *attrs) SetAttribute(a.first, a.second);
      }
      i = j + 1;
    }
  } else if (name == L"width") return ParseSize(value, &width_);
  else if (name == L"height") return ParseSize(value, &height_);
  else if (name == L"margin") return ParseInsets(value, &margin_);
  else if (name == L"halign") halignCenter_ = value == L"center";
  else if (name == L"valign") valignCenter_ = value == L"center";
  else if (name == L"mouse") mouseEnabled_ = value == L"true";
  else if (name == L"visible") visible_ = value == L"true";
  else if (name == L"enabled") enabled_ = value == L"true";
  else if (name == L"fadehot" || name == L"fadeswitch") {
  } else if (name == L"bkcolor") return ParseColorAttr(value, &bkColor_);
  else if (name == L"bkimage") return SetImageAttribute(&bkImage_, &bkImageText_, value);
  else if (SplitStateAttr(name, L"image", &state))
    return SetImageAttribute(&stateImage_[state], &stateImageText_[state], value);
  else if (SplitStateAttr(name, L"textcolor", &state)) return ParseColorAttr(value, &textColor_[state]);
  else if (SplitStateAttr(name, L"color", &state)) return ParseColorAttr(value, &stateColor_[state]);
  else if (name == L"textcolor") return ParseColorAttr(value, &textColor_[kStateNormal]);
  else if (name == L"bordersize") return ParseInsets(value, &borderSize_);
  else if (name == L"bordercolor") return ParseColorAttr(value, &borderColor_);
  else if (name == L"borderround") {
    int v[2];
    if (!ParseIntList(value, v, 2)) return false;
    borderRound_ = SIZE{v[0], v[1]};
  } else if (name == L"text") text_ = value;
  else if (name == L"textid") textId_ = value;
  else if (name == L"font") font_ = value;
  else if (name == L"textpadding") return ParseInsets(value, &textPadding_);
  else if (name == L"tooltiptext") toolTip_ = value;
  else if (name == L"align") {
    unsigned a = 0;
    if (value.find(L"hcenter") != std::wstring::npos || value.find(L"center") == 0) a |= kAlignHCenter;
    else if (value.find(L"right") != std::wstring::npos) a |= kAlignRight;
    if (value.find(L"vcenter") != std::wstring::npos) a |= kAlignVCenter;
    else if (value.find(L"bottom") != std::wstring::npos) a |= kAlignBottom;
    align_ = a;
  } else return false;
  return true;
}

bool Control::IsReallyVisible() const {
  for (const Control* c = this; c != nullptr; c = c->parent_) {
    if (!c->visible_) return false;
  }
  return true;
}

void Control::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  Invalidate();
}

void Control::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

void Control::SetBkImage(const std::wstring& image) {
  SetImageAttribute(&bkImage_, &bkImageText_, image);
  Invalidate();
}

std::wstring Control::GetText() const {
  if (!text_.empty()) return text_;
  return LanguageTable::GetInstance().GetStringViaID(textId_);
}

void Control::Activate() {
  // Handlers may close the window and so delete the control: copy them first.
  std::vector<EventHandler> handlers = onClick_;
  for (auto& h : handlers) {
    if (h) h(this);
  }
}

ControlState Control::GetState() const {
  if (!enabled_) return kStateDisabled;
  if (window_ != nullptr) {
    if (window_->GetPushedControl() == this && window_->GetHotControl() == this) return kStatePushed;
    if (window_->GetHotControl() == this) return kStateHot;
  }
  return kStateNormal;
}

void Control::Invalidate() {
  changed_ = true;
  if (window_ != nullptr) window_->Invalidate();
}

RECT Control::PaintBounds() const {
  RECT bounds{0, 0, 0, 0};
  if (pos_.right <= pos_.left) return bounds;
  AddRect(&bounds, pos_);
  std::wstring text = GetText();
  if (!text.empty()) AddRect(&bounds, TextArea(text, Inset(pos_, textPadding_), font_, align_));
  AddImageArea(&bounds, bkImage_, pos_);
  for (const ImageRef& image : stateImage_) AddImageArea(&bounds, image, pos_);
  return bounds;
}

void Control::CollectChanges(RECT* dirty, bool shown) {
  RECT now = shown ? PaintBounds() : RECT{0, 0, 0, 0};
  if (changed_ || !SameRect(now, painted_)) {
    AddRect(dirty, painted_);
    AddRect(dirty, now);
  }
  painted_ = now;
  changed_ = false;
}

SIZE Control::MeasureText(int maxWidth) const {
  std::wstring text = GetText();
  int padX = Scale(textPadding_.left + textPadding_.right);
  int padY = Scale(textPadding_.top + textPadding_.bottom);
  SIZE s =
      ui::MeasureText(text.empty() ? std::wstring(L" ") : text, font_, maxWidth > padX ? maxWidth - padX : 0);
  if (text.empty()) s.cx = 0;
  return SIZE{s.cx + padX, s.cy + padY};
}

SIZE Control::EstimateSize(SIZE available) {
  // Fixed sizes as given; the rest from the content: the text (labels, buttons, check boxes) or,
  // for a plain box sized "auto", its background image.
  SIZE content{0, 0};
  if (width_ < 0 || height_ < 0) {
    bool textual = !text_.empty() || !textId_.empty() || type_ != L"Control";
    if (textual) content = MeasureText(width_ >= 0 ? Scale(width_) : available.cx);
    else if (width_ == kSizeAuto && !bkImage_.file.empty()) content = ImageSize(bkImage_);
  }
  return SIZE{width_ >= 0 ? Scale(width_) : content.cx, height_ >= 0 ? Scale(height_) : content.cy};
}

void Control::SetPos(const RECT& rc) { pos_ = rc; }

void Control::PaintBackground(Canvas& g) {
  if (bkColor_ != 0) g.FillRect(pos_, bkColor_, borderRound_);
  if (!bkImage_.file.empty()) g.DrawImage(bkImage_, pos_);
}

void Control::PaintStateImage(Canvas& g) {
  int s = GetState();
  uint32_t color = stateColor_[s] != 0 ? stateColor_[s] : stateColor_[kStateNormal];
  if (color != 0) g.FillRect(pos_, color, borderRound_);
  const ImageRef& img = !stateImage_[s].file.empty() ? stateImage_[s] : stateImage_[kStateNormal];
  if (!img.file.empty()) g.DrawImage(img, pos_);
}

void Control::PaintText(Canvas& g) {
  std::wstring text = GetText();
  if (text.empty()) return;
  int s = GetState();
  uint32_t color = textColor_[s] != 0 ? textColor_[s] : textColor_[kStateNormal];
  g.DrawString(text, Inset(pos_, textPadding_), font_, color, align_);
}

void Control::PaintBorder(Canvas& g) {
  if (borderColor_ == 0) return;
  int w[4] = {Scale(borderSize_.left), Scale(borderSize_.top), Scale(borderSize_.right),
              Scale(borderSize_.bottom)};
  if (w[0] || w[1] || w[2] || w[3]) g.DrawBorder(pos_, w, borderColor_);
}

void Control::Paint(Canvas& g) {
  if (!visible_ || pos_.right <= pos_.left || pos_.bottom <= pos_.top) return;
  PaintBackground(g);
  PaintStateImage(g);
  PaintText(g);
  PaintBorder(g);
}

Control* Control::FindAt(POINT pt) {
  if (!visible_ || !Contains(pos_, pt)) return nullptr;
  return mouseEnabled_ ? this : nullptr;
}

Control* Control::FindByName(const std::wstring& name) { return name_ == name ? this : nullptr; }

void LabelTemplate::SetText(const std::wstring& text) {
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

Button::Button(const std::wstring& type) : LabelTemplate(type) { align_ = kAlignHCenter | kAlignVCenter; }

CheckBoxTemplate::CheckBoxTemplate() : Button(L"CheckBox") { align_ = kAlignLeft | kAlignVCenter; }

bool CheckBoxTemplate::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int state;
  if (name == L"selected") selected_ = value == L"true";
  else if (name.compare(0, 8, L"selected") == 0 && SplitStateAttr(name.substr(8), L"image", &state)) {
    return SetImageAttribute(&selectedImage_[state], &selectedImageText_[state], value);
  } else return Button::SetAttribute(name, value);
  return true;
}

void CheckBoxTemplate::Selected(bool selected, bool trigger) {
  if (selected_ == selected) return;
  selected_ = selected;
  Invalidate();
  if (!trigger) return;
  std::vector<EventHandler> handlers = selected ? onSelect_ : onUnselect_;
  for (auto& h : handlers) {
    if (h) h(this);
  }
}

void CheckBoxTemplate::Activate() {
  Selected(!selected_, true);
  Button::Activate();
}

void CheckBoxTemplate::Paint(Canvas& g) {
  if (!visible_ || pos_.right <= pos_.left) return;
  PaintBackground(g);
  int s = GetState();
  if (selected_) {
    const ImageRef& img = !selectedImage_[s].file.empty() ? selectedImage_[s] : selectedImage_[kStateNormal];
    if (!img.file.empty()) g.DrawImage(img, pos_);
    else PaintStateImage(g);
  } else {
    PaintStateImage(g);
  }
  PaintText(g);
  PaintBorder(g);
}

RECT CheckBoxTemplate::PaintBounds() const {
  RECT bounds = Button::PaintBounds();
  if (pos_.right > pos_.left) {
    for (const ImageRef& image : selectedImage_) AddImageArea(&bounds, image, pos_);
  }
  return bounds;
}

bool Progress::SetAttribute(const std::wstring& name, const std::wstring& value) {
  int v;
  if (name == L"hor") horizontal_ = value == L"true";
  else if (name == L"min") {
    if (!ParseIntList(value, &v, 1)) return false;
    min_ = v;
  } else if (name == L"max") {
    if (!ParseIntList(value, &v, 1)) return false;
    max_ = v;
  } else if (name == L"value" || name == L"_value") {
    if (!ParseIntList(value, &v, 1)) return false;
    value_ = v;
  } else if (name == L"progressimage") return SetImageAttribute(&progressImage_, &progressImageText_, value);
  else return LabelTemplate::SetAttribute(name, value);
  return true;
}

void Progress::SetMaxValue(int max) {
  max_ = max;
  Invalidate();
}

void Progress::SetValue(double value) {
  value_ = value;
  Invalidate();
}

void Progress::Paint(Canvas& g) {
  if (!visible_ || pos_.right <= pos_.left) return;
  PaintBackground(g);
  double span = static_cast<double>(max_) - min_;
  double v = value_ < min_ ? min_ : (value_ > max_ ? max_ : value_);
  double fraction = span > 0 ? (v - min_) / span : 0;
  if (horizontal_) g.DrawImagePart(progressImage_, pos_, fraction);
  PaintText(g);
  PaintBorder(g);
}

bool Box::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"padding") return ParseInsets(value, &padding_);
  return Control::SetAttribute(name, value);
}

void Box::Add(std::unique_ptr<Control> child) {
  child->SetWindow(window_, this);
  children_.push_back(std::move(child));
}

SIZE Box::EstimateSize(SIZE available) {
  int padX = Scale(padding_.left + padding_.right), padY = Scale(padding_.top + padding_.bottom);
  SIZE inner{(width_ >= 0 ? Scale(width_) : available.cx) - padX,
             (height_ >= 0 ? Scale(height_) : available.cy) - padY};
  long main = 0, cross = 0;
  for (const auto& child : children_) {
    if (!child->IsVisible()) continue;
    const Insets& m = child->GetMargin();
    int mx = Scale(m.left + m.right), my = Scale(m.top + m.bottom);
    SIZE s = child->EstimateSize(SIZE{inner.cx - mx, inner.cy - my});
    if (layout_ == kVertical) {
      main += s.cy + my;
      cross = std::max<long>(cross, s.cx + mx);
    } else if (layout_ == kHorizontal) {
      main += s.cx + mx;
      cross = std::max<long>(cross, s.cy + my);
    } else {
      main = std::max<long>(main, s.cy + my);
      cross = std::max<long>(cross, s.cx + mx);
    }
  }
  SIZE content = layout_ == kHorizontal ? SIZE{main + padX, cross + padY}
                 : layout_ == kVertical ? SIZE{cross + padX, main + padY}
                                        : SIZE{cross + padX, main + padY};
  return SIZE{width_ >= 0 ? Scale(width_) : content.cx, height_ >= 0 ? Scale(height_) : content.cy};
}

void Box::SetPos(const RECT& rc) {
  pos_ = rc;
  RECT inner = Inset(rc, padding_);
  int innerW = std::max<int>(0, inner.right - inner.left),
      innerH = std::max<int>(0, inner.bottom - inner.top);
  bool vertical = layout_ == kVertical;

  struct Slot {
    Control* c;
    SIZE size;
    bool stretchMain;
  };
  std::vector<Slot> slots;
  long used = 0;
  int stretchCount = 0;
  for (const auto& child : children_) {
    if (!child->IsVisible()) continue;
    const Insets& m = child->GetMargin();
    int mx = Scale(m.left + m.right), my = Scale(m.top + m.bottom);
    SIZE avail{innerW - mx, innerH - my};
    SIZE s = child->EstimateSize(avail);
    int fixedW = child->FixedWidth(), fixedH = child->FixedHeight();
    if (fixedW == kSizeStretch && (layout_ != kHorizontal)) s.cx = avail.cx;
    if (fixedH == kSizeStretch && (layout_ != kVertical)) s.cy = avail.cy;
    bool stretchMain = layout_ == kTab ? false : (vertical ? fixedH == kSizeStretch : fixedW == kSizeStretch);
    if (stretchMain) ++stretchCount;
    else if (layout_ != kTab) used += vertical ? s.cy : s.cx;
    if (layout_ != kTab) used += vertical ? my : mx;
    slots.push_back(Slot{child.get(), s, stretchMain});
  }
  long rest = (vertical ? innerH : innerW) - used;
  if (rest < 0) rest = 0;
  long cursor = vertical ? inner.top : inner.left;
  int stretchLeft = stretchCount;
  for (Slot& slot : slots) {
    const Insets& m = slot.c->GetMargin();
    int ml = Scale(m.left), mt = Scale(m.top), mr = Scale(m.right), mb = Scale(m.bottom);
    if (slot.stretchMain) {
      long share = stretchLeft > 0 ? rest / stretchLeft : 0;
      rest -= share;
      --stretchLeft;
      (vertical ? slot.size.cy : slot.size.cx) = static_cast<LONG>(share);
    }
    RECT r;
    if (layout_ == kTab) {
      int x = inner.left + ml, y = inner.top + mt;
      int aw = innerW - ml - mr, ah = innerH - mt - mb;
      if (slot.c->halignCenter_) x += (aw - slot.size.cx) / 2;
      if (slot.c->valignCenter_) y += (ah - slot.size.cy) / 2;
      r = RECT{x, y, x + slot.size.cx, y + slot.size.cy};
    } else if (vertical) {
      int aw = innerW - ml - mr;
      int x = inner.left + ml + (slot.c->halignCenter_ ? (aw - slot.size.cx) / 2 : 0);
      int y = static_cast<int>(cursor) + mt;
      r = RECT{x, y, x + slot.size.cx, y + slot.size.cy};
      cursor = y + slot.size.cy + mb;
    } else {
      int ah = innerH - mt - mb;
      int y = inner.top + mt + (slot.c->valignCenter_ ? (ah - slot.size.cy) / 2 : 0);
      int x = static_cast<int>(cursor) + ml;
      r = RECT{x, y, x + slot.size.cx, y + slot.size.cy};
      cursor = x + slot.size.cx + mr;
    }
    slot.c->SetPos(r);
  }
}

void Box::Paint(Canvas& g) {
  if (!visible_) return;
  Control::Paint(g);
  for (const auto& child : children_) {
    if (child->IsVisible()) child->Paint(g);
  }
}

void Box::CollectChanges(RECT* dirty, bool shown) {
  Control::CollectChanges(dirty, shown);
  for (const auto& child : children_) child->CollectChanges(dirty, shown && child->IsVisible());
}

Control* Box::FindAt(POINT pt) {
  if (!visible_ || !Contains(pos_, pt)) return nullptr;
  for (auto it = children_.rbegin(); it != children_.rend(); ++it) {
    if (Control* hit = (*it)->FindAt(pt)) return hit;
  }
  return mouseEnabled_ ? this : nullptr;
}

Control* Box::FindByName(const std::wstring& name) {
  if (name_ == name) return this;
  for (const auto& child : children_) {
    if (Control* c = child->FindByName(name)) return c;
  }
  return nullptr;
}

bool TabBox::SetAttribute(const std::wstring& name, const std::wstring& value) {
  if (name == L"selectedid") {
    int v;
    if (!ParseIntList(value, &v, 1)) return false;
    selected_ = v;
    return true;
  }
  return Box::SetAttribute(name, value);
}

void TabBox::ApplySelection() {
  for (size_t i = 0; i < children_.size(); ++i) children_[i]->visible_ = static_cast<int>(i) == selected_;
}

bool TabBox::SelectItem(int index) {
  if (index < 0 || static_cast<size_t>(index) >= children_.size()) return false;
  selected_ = index;
  ApplySelection();
  Invalidate();
  return true;
}

bool TabBox::SelectItem(const std::wstring& childName) {
  for (size_t i = 0; i < children_.size(); ++i) {
    if (children_[i]->GetName() == childName) return SelectItem(static_cast<int>(i));
  }
  KitLog(L"tab box %ls has no page %ls", name_.c_str(), childName.c_str());
  return false;
}

std::wstring TabBox::GetCurSelName() const {
  if (selected_ < 0 || static_cast<size_t>(selected_) >= children_.size()) return std::wstring();
  return children_[selected_]->GetName();
}

std::unique_ptr<Control> CreateControlForElement(const std::wstring& element) {
  if (element == L"VBox") return std::make_unique<Box>(L"VBox", Box::kVertical);
  if (element == L"HBox") return std::make_unique<Box>(L"HBox", Box::kHorizontal);
  if (element == L"TabBox") return std::make_unique<TabBox>();
  if (element == L"Control") return std::make_unique<Control>();
  if (element == L"Label") return std::make_unique<LabelTemplate>();
  if (element == L"Button") return std::make_unique<Button>();
  if (element == L"CheckBox") return std::make_unique<CheckBoxTemplate>();
  if (element == L"Progress") return std::make_unique<Progress>();
  return nullptr;
}

}  // namespace ui
