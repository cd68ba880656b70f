// The kit's controls: windowless boxes drawn by their window, laid out from the skin's layouts.
// Sizes, margins and paddings are kept in pixels at 96 DPI and scaled when laid out; rectangles
// (Pos) are in the window's client pixels.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/kit/image_ref.h"

namespace ui {

class Window;
class Control;
class Canvas;

// Event handlers answer true when they handled the event.
using EventHandler = std::function<bool(Control* sender)>;

constexpr int kSizeStretch = -1;
constexpr int kSizeAuto = -2;

enum ControlState { kStateNormal = 0, kStateHot = 1, kStatePushed = 2, kStateDisabled = 3 };

enum TextAlign : unsigned {
  kAlignLeft = 0,
  kAlignHCenter = 1,
  kAlignRight = 2,
  kAlignTop = 0,
  kAlignVCenter = 4,
  kAlignBottom = 8,
};

struct Insets {
  int left = 0, top = 0, right = 0, bottom = 0;
};

class Control {
 public:
  explicit Control(const std::wstring& type = L"Control") : type_(type) {}
  virtual ~Control();
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;

  const std::wstring& GetType() const { return type_; }
  const std::wstring& GetName() const { return name_; }
  void SetName(const std::wstring& name) { name_ = name; }
  Control* GetParent() const { return parent_; }
  Window* GetWindow() const { return window_; }

  // Applies one layout attribute; false for one this control does not know (it is ignored).
  virtual bool SetAttribute(const std::wstring& name, const std::wstring& value);

  bool IsVisible() const { return visible_; }
  // Visible and every parent visible.
  bool IsReallyVisible() const;
  void SetVisible(bool visible);
  // Shows or hides; the kit does not animate, so this is SetVisible.
  void SetFadeVisible(bool visible) { SetVisible(visible); }
  bool IsEnabled() const { return enabled_; }
  void SetEnabled(bool enabled);
  bool IsMouseEnabled() const { return mouseEnabled_; }

  void SetBkImage(const std::wstring& image);
  const std::wstring& GetBkImage() const { return bkImageText_; }
  void SetToolTipText(const std::wstring& text) { toolTip_ = text; }
  const std::wstring& GetToolTipText() const { return toolTip_; }

  // The text shown: the literal text, else the language text of the text id.
  virtual std::wstring GetText() const;

  void AttachClick(EventHandler handler) { onClick_.push_back(std::move(handler)); }
  // Runs the click handlers (a click of the mouse, or a test).
  virtual void Activate();

  const RECT& GetPos() const { return pos_; }
  int FixedWidth() const { return width_; }
  int FixedHeight() const { return height_; }
  const Insets& GetMargin() const { return margin_; }
  ControlState GetState() const;

  // Layout: the size the control asks for inside `available` (client pixels), then its place.
  virtual SIZE EstimateSize(SIZE available);
  virtual void SetPos(const RECT& rc);
  virtual void Paint(Canvas& g);
  // The pixels Paint may change: the control's rectangle, its text's area and its images'.
  virtual RECT PaintBounds() const;
  // Before a redraw, once the layout is done: adds to dirty where this control (and, for a box, each
  // control inside) was drawn and where it is to be drawn now, when it changed (Invalidate), moved,
  // or was shown or hidden. shown: this control and every parent are visible.
  virtual void CollectChanges(RECT* dirty, bool shown);
  // The deepest visible control under a point (client pixels) that takes the mouse; null if none.
  virtual Control* FindAt(POINT pt);
  // This control or the named descendant.
  virtual Control* FindByName(const std::wstring& name);
  // Buttons and check boxes take clicks; other controls let a press drag the window.
  virtual bool IsClickable() const { return false; }

  // The control looks different now: its area is drawn again soon.
  void Invalidate();
  void SetWindow(Window* window, Control* parent);

 protected:
  friend class Box;
  friend class TabBox;
  void PaintBackground(Canvas& g);
  void PaintStateImage(Canvas& g);
  void PaintText(Canvas& g);
  void PaintBorder(Canvas& g);
  SIZE MeasureText(int maxWidth) const;
  bool SetImageAttribute(ImageRef* ref, std::wstring* text, const std::wstring& value);
  std::string SkinFolder() const;

  std::wstring type_;
  std::wstring name_;
  Control* parent_ = nullptr;
  Window* window_ = nullptr;
  RECT pos_{0, 0, 0, 0};
  int width_ = kSizeStretch;
  int height_ = kSizeStretch;
  Insets margin_;
  bool halignCenter_ = false;
  bool valignCenter_ = false;
  bool visible_ = true;
  bool enabled_ = true;
  bool mouseEnabled_ = true;

  uint32_t bkColor_ = 0;
  std::wstring bkImageText_;
  ImageRef bkImage_;
  std::wstring stateImageText_[4];
  ImageRef stateImage_[4];
  uint32_t stateColor_[4] = {0, 0, 0, 0};
  Insets borderSize_;
  uint32_t borderColor_ = 0;
  SIZE borderRound_{0, 0};

  std::wstring text_;
  std::wstring textId_;
  std::wstring font_;
  uint32_t textColor_[4] = {0xFF000000u, 0, 0, 0};
  Insets textPadding_;
  unsigned align_ = kAlignLeft | kAlignTop;
  std::wstring toolTip_;

  std::vector<EventHandler> onClick_;

 private:
  bool changed_ = false;      // Invalidate was called since the last redraw
  RECT painted_{0, 0, 0, 0};  // PaintBounds at the last redraw; empty when it was not drawn
};

class LabelTemplate : public Control {
 public:
  explicit LabelTemplate(const std::wstring& type = L"Label") : Control(type) {}
  void SetText(const std::wstring& text);
};
using Label = LabelTemplate;

class Button : public LabelTemplate {
 public:
  explicit Button(const std::wstring& type = L"Button");
  bool IsClickable() const override { return true; }
};

class CheckBoxTemplate : public Button {
 public:
  CheckBoxTemplate();
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  bool IsSelected() const { return selected_; }
  // Changes the state; with trigger, runs the select or unselect handlers.
  void Selected(bool selected, bool trigger = false);
  void AttachSelect(EventHandler handler) { onSelect_.push_back(std::move(handler)); }
  void AttachUnSelect(EventHandler handler) { onUnselect_.push_back(std::move(handler)); }
  // A click toggles the state (running its handlers), then runs the click handlers.
  void Activate() override;
  void Paint(Canvas& g) override;
  RECT PaintBounds() const override;

 private:
  bool selected_ = false;
  std::wstring selectedImageText_[4];
  ImageRef selectedImage_[4];
  std::vector<EventHandler> onSelect_;
  std::vector<EventHandler> onUnselect_;
};
using CheckBox = CheckBoxTemplate;

class Progress : public LabelTemplate {
 public:
  Progress() : LabelTemplate(L"Progress") {}
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  void SetMaxValue(int max);
  int GetMaxValue() const { return max_; }
  int GetMinValue() const { return min_; }
  void SetValue(double value);
  double GetValue() const { return value_; }
  void Paint(Canvas& g) override;

 private:
  bool horizontal_ = true;
  int min_ = 0;
  int max_ = 100;
  double value_ = 0;
  std::wstring progressImageText_;
  ImageRef progressImage_;
};

// VBox and HBox: children laid out top to bottom or left to right.
class Box : public Control {
 public:
  enum Layout { kVertical, kHorizontal, kTab };
  Box(const std::wstring& type, Layout layout) : Control(type), layout_(layout) {}
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;

  void Add(std::unique_ptr<Control> child);
  size_t Count() const { return children_.size(); }
  Control* ChildAt(size_t i) const { return i < children_.size() ? children_[i].get() : nullptr; }

  SIZE EstimateSize(SIZE available) override;
  void SetPos(const RECT& rc) override;
  void Paint(Canvas& g) override;
  void CollectChanges(RECT* dirty, bool shown) override;
  Control* FindAt(POINT pt) override;
  Control* FindByName(const std::wstring& name) override;

 protected:
  Layout layout_;
  Insets padding_;
  std::vector<std::unique_ptr<Control>> children_;
};

// Shows only its selected child.
class TabBox : public Box {
 public:
  TabBox() : Box(L"TabBox", kTab) {}
  bool SetAttribute(const std::wstring& name, const std::wstring& value) override;
  // Selects the child of that name (or index); false when there is none.
  bool SelectItem(const std::wstring& childName);
  bool SelectItem(int index);
  int GetCurSel() const { return selected_; }
  // The name of the child shown, or "" when none is.
  std::wstring GetCurSelName() const;
  // Called once the layout is built: hides every child but the selected one.
  void ApplySelection();

 private:
  int selected_ = 0;
};

// The control for a layout element name; null for an unknown one.
std::unique_ptr<Control> CreateControlForElement(const std::wstring& element);

}  // namespace ui
