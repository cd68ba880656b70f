// The kit's windows: a native popup window (layered, with the skin's drop shadow) that builds its
// control tree from a layout of the skin archive, draws it, and turns mouse input into the
// controls' hot, pushed and click states.
#pragma once

#include <windows.h>

#include <memory>
#include <string>

#include "ui/kit/kit_controls_win.h"
#include "util/handles_win.h"

namespace ui {

// Base of objects that callbacks may refer to; the kit deletes windows through it.
class SupportWeakCallback {
 public:
  virtual ~SupportWeakCallback() = default;
};

class IUIMessageFilter {
 public:
  virtual ~IUIMessageFilter() = default;
  virtual LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) = 0;
};

class Window : public virtual SupportWeakCallback {
 public:
  Window();
  ~Window() override;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  HWND GetHWND() const { return hwnd_; }
  // The kit window behind a native window of ours; null for any other window.
  static Window* FromHWND(HWND hwnd);

  // Registers the window class (an existing one is accepted) and creates the native window. A
  // layered window draws with per-pixel alpha; an empty rectangle lets the layout give the size.
  // Windows live on the heap: the kit deletes the object after WM_NCDESTROY, and a failed Create
  // (null) has deleted it already.
  HWND Create(HWND owner, const wchar_t* text, DWORD style, DWORD exStyle, bool layered,
              const RECT& rc = RECT{0, 0, 0, 0});
  // Re-enables a fake-modal owner, hides the window and posts WM_CLOSE with wParam = code.
  void Close(UINT code = 0);
  void ShowWindow(bool show = true, bool takeFocus = true);
  // Disables the owner, then shows this window over it.
  void ShowModalFake(HWND owner);
  // Over the owner when there is one, else in the work area of the nearest monitor.
  void CenterWindow();
  // The big and small icons from the module's icon resource.
  void SetIcon(UINT iconId);

  Control* FindControl(const std::wstring& name) const;
  Control* GetRoot() const { return root_.get(); }

  // Controls' requests: redraw soon (what changed, see Control::Invalidate), and the hot and pushed
  // controls.
  void Invalidate();
  Control* GetHotControl() const { return hot_; }
  Control* GetPushedControl() const { return pushed_; }
  void ForgetControl(Control* control);
  // The archive folder of this window's skin ("resources/themes/default/SetupWnd").
  const std::string& SkinFolderPath() const { return skinFolderPath_; }

  // Lays the controls out and draws all of them now (tests and screenshots read the result).
  void Relayout();
  void Redraw();
  // The window's pixels as last drawn (premultiplied ARGB), including the shadow border.
  const uint32_t* Pixels() const { return pixels_; }
  SIZE PixelSize() const { return size_; }
  // Client-pixel offset of the layout inside the window (the shadow's left and top corners).
  POINT ContentOffset() const;
  // Tests: the window pixels the last redraw composed again (empty when nothing had changed).
  RECT LastRedrawnArea() const { return lastRedrawn_; }

 protected:
  virtual std::wstring GetWindowClassName() const = 0;
  virtual UINT GetClassStyle() const { return CS_DBLCLKS; }
  // Every message of the window; the base handles the kit's own and calls DefWindowProc.
  virtual LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);
  // After WM_NCDESTROY; the base deletes the object.
  virtual void OnFinalMessage(HWND hwnd);

  // Builds the control tree from the layout file (archive path) and sizes the window.
  bool BuildLayout(const std::string& layoutPath);

  std::unique_ptr<Box> root_;
  std::string skinFolderPath_;
  HWND fakeModalOwner_ = nullptr;

 private:
  static LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  void OnMouseMove(POINT pt);
  void OnMouseLeave();
  void OnButtonDown(POINT pt);
  void OnButtonUp(POINT pt);
  LRESULT OnNcHitTest(POINT screen);
  void UpdateToolTip();

 protected:
  void ReleaseFakeModalOwner();

 private:
  bool CaptionContains(POINT client) const;
  bool CreateSurface();
  void FreeSurface();
  // The posted redraw: composes again only where controls changed, moved, showed or hid.
  void RedrawChanges();
  // Draws everything that touches area (window pixels) into the surface and shows that part.
  void Compose(const RECT& area);
  void Present(const RECT& area);

  HWND hwnd_ = nullptr;
  bool layered_ = false;
  SIZE clientSize96_{0, 0};  // the layout's size attribute
  RECT caption96_{0, 0, 0, 0};
  bool hasCaption_ = false;
  Insets shadow96_;  // the shadow's corners, added around the client area
  ImageRef shadowImage_;
  SIZE size_{0, 0};           // window pixels
  UniqueBitmap surface_;      // the back buffer: a 32-bit DIB section
  UniqueMemoryDc surfaceDc_;  // holds surface_ selected for the window's life
  uint32_t* pixels_ = nullptr;
  RECT lastRedrawn_{0, 0, 0, 0};
  bool redrawPosted_ = false;
  bool trackingMouse_ = false;
  Control* hot_ = nullptr;
  Control* pushed_ = nullptr;
  HWND toolTip_ = nullptr;
  Control* toolTipControl_ = nullptr;
};

// A window built from a skin file, with the kit's close and minimise buttons.
class WindowImplBase : public Window, public IUIMessageFilter {
 public:
  // In WM_CREATE: builds the layout, adds the shadow, runs InitWindow, then binds "closebtn"
  // (Close with code 8) and "minbtn" (minimise).
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  LRESULT MessageHandler(UINT message, WPARAM wParam, LPARAM lParam, bool& handled) override;

  // Close with this code from the kit's close button.
  static constexpr UINT kCloseButtonCode = 8;

 protected:
  virtual void InitWindow() {}
  // WM_CLOSE (wParam = the close code). Leaving handled false lets the window be destroyed.
  virtual LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled);
  virtual std::wstring GetSkinFolder() = 0;
  virtual std::wstring GetSkinFile() = 0;

 private:
  LRESULT OnCreate();
};

// The private message a window posts itself to redraw once after a burst of changes.
constexpr UINT kKitRedrawMessage = WM_APP + 0x3A1;

}  // namespace ui
