#include "ui/kit/kit_window_win.h"

#include <commctrl.h>

#include <vector>

#include "ui/kit/kit_win.h"
#include "ui/kit/kit_log.h"
#include "ui/kit/kit_render_win.h"
#include "ui/kit/xml.h"

namespace ui {
namespace {

constexpr wchar_t kShadowImage[] = L"file='../shadow/bk_shadow.png' corner='5,3,5,7'";
constexpr Insets kShadowCorners{5, 3, 5, 7};

// The window inside Create, so a failed creation knows whether WM_NCDESTROY already deleted it.
Window* g_creating = nullptr;

POINT PointFromLParam(LPARAM lp) {
  return POINT{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
}

}  // namespace

Window::Window() = default;

Window::~Window() {
  root_.reset();
  FreeSurface();
}

void Window::FreeSurface() {
  // The DC goes first: a bitmap is not deleted while a DC has it selected.
  surfaceDc_.reset();
  surface_.reset();
  pixels_ = nullptr;
}

Window* Window::FromHWND(HWND hwnd) {
  if (hwnd == nullptr || !IsWindow(hwnd)) return nullptr;
  DWORD pid = 0;
  GetWindowThreadProcessId(hwnd, &pid);
  if (pid != GetCurrentProcessId()) return nullptr;
  if (reinterpret_cast<WNDPROC>(GetClassLongPtrW(hwnd, GCLP_WNDPROC)) != &Window::WndProc) return nullptr;
  return reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
}

LRESULT CALLBACK Window::WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
  Window* self = nullptr;
  if (message == WM_NCCREATE) {
    self = static_cast<Window*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    self->hwnd_ = hwnd;
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  } else {
    self = reinterpret_cast<Window*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  }
  if (self == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  if (message == WM_NCDESTROY) {
    LRESULT result = self->HandleMessage(message, wParam, lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    self->hwnd_ = nullptr;
    self->OnFinalMessage(hwnd);
    return result;
  }
  return self->HandleMessage(message, wParam, lParam);
}

HWND Window::Create(HWND owner, const wchar_t* text, DWORD style, DWORD exStyle, bool layered,
                    const RECT& rc) {
  HINSTANCE instance = GetModuleHandleW(nullptr);
  std::wstring className = GetWindowClassName();
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof(wc);
  wc.style = GetClassStyle();
  wc.lpfnWndProc = &Window::WndProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  wc.lpszClassName = className.c_str();
  if (!RegisterClassExW(&wc) && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    KitLog(L"RegisterClassExW %ls failed, error %lu", className.c_str(), GetLastError());
    delete this;
    return nullptr;
  }
  layered_ = layered;
  if (layered) exStyle |= WS_EX_LAYERED;
  g_creating = this;
  HWND hwnd = CreateWindowExW(exStyle, className.c_str(), text ? text : L"", style, rc.left, rc.top,
                              rc.right - rc.left, rc.bottom - rc.top, owner, nullptr, instance, this);
  bool deleted = g_creating != this;
  g_creating = nullptr;
  if (hwnd == nullptr) {
    KitLog(L"CreateWindowExW %ls failed, error %lu", className.c_str(), GetLastError());
    // A window that got as far as WM_NCCREATE was already deleted after its WM_NCDESTROY.
    if (!deleted) delete this;
    return nullptr;
  }
  return hwnd;
}

bool Window::BuildLayout(const std::string& layoutPath) {
  std::vector<uint8_t> bytes;
  if (!SkinArchive::Instance().Read(layoutPath, &bytes)) {
    KitLog(L"layout %hs is not in the skin archive", layoutPath.c_str());
    return false;
  }
  std::string error;
  std::unique_ptr<XmlElement> doc = ParseXml(bytes.data(), bytes.size(), &error);
  if (!doc || doc->name != L"Window") {
    KitLog(L"layout %hs does not parse: %hs", layoutPath.c_str(), doc ? "root is not Window" : error.c_str());
    return false;
  }
  for (const auto& a : doc->attributes) {
    int v[4];
    if (a.first == L"size" && ParseIntList(a.second, v, 2)) {
      clientSize96_ = SIZE{v[0], v[1]};
    } else if (a.first == L"caption" && ParseIntList(a.second, v, 4)) {
      caption96_ = RECT{v[0], v[1], v[2], v[3]};
      hasCaption_ = true;
    } else if (a.first == L"textid") {
      SetWindowTextW(hwnd_, LanguageTable::GetInstance().GetStringViaID(a.second).c_str());
    }
  }

  root_ = std::make_unique<Box>(L"Window", Box::kVertical);
  root_->SetWindow(this, nullptr);
  struct Builder {
    Window* window;
    void Build(const XmlElement& el, Box* parent) {
      std::unique_ptr<Control> control = CreateControlForElement(el.name);
      if (!control) {
        if (CreateControlCallback cb = GetCreateControlCallback()) control.reset(cb(el.name));
      }
      if (!control) {
        KitLog(L"layout element %ls is not a control; skipped", el.name.c_str());
        return;
      }
      control->SetWindow(window, parent);
      for (const auto& a : el.attributes) {
        if (!control->SetAttribute(a.first, a.second)) {
          KitLog(L"%ls: attribute %ls=\"%ls\" not applied", el.name.c_str(), a.first.c_str(),
                 a.second.c_str());
        }
      }
      Box* box = dynamic_cast<Box*>(control.get());
      Control* raw = control.get();
      parent->Add(std::move(control));
      if (box != nullptr) {
        for (const auto& child : el.children) Build(*child, box);
        if (auto* tab = dynamic_cast<TabBox*>(raw)) tab->ApplySelection();
      }
    }
  } builder{this};
  for (const auto& child : doc->children) builder.Build(*child, root_.get());

  ParseImageRef(kShadowImage, skinFolderPath_, &shadowImage_);
  shadow96_ = kShadowCorners;
  size_ = SIZE{Scale(clientSize96_.cx + shadow96_.left + shadow96_.right),
               Scale(clientSize96_.cy + shadow96_.top + shadow96_.bottom)};

  if (!CreateSurface()) return false;
  SetWindowPos(hwnd_, nullptr, 0, 0, size_.cx, size_.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  return true;
}

// The back buffer at size_: a 32-bit top-down DIB section, selected into its own DC for the
// window's life.
bool Window::CreateSurface() {
  FreeSurface();
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = size_.cx;
  bi.bmiHeader.biHeight = -size_.cy;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  surface_.reset(CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0));
  if (!surface_) {
    KitLog(L"window surface of %ldx%ld cannot be created, error %lu", size_.cx, size_.cy, GetLastError());
    return false;
  }
  surfaceDc_.reset(CreateCompatibleDC(nullptr));
  if (!surfaceDc_ || !SelectObject(surfaceDc_.get(), surface_.get())) {
    KitLog(L"window surface DC cannot be created, error %lu", GetLastError());
    FreeSurface();
    return false;
  }
  pixels_ = static_cast<uint32_t*>(bits);
  return true;
}

POINT Window::ContentOffset() const { return POINT{Scale(shadow96_.left), Scale(shadow96_.top)}; }

void Window::Relayout() {
  if (!root_) return;
  POINT off = ContentOffset();
  root_->SetPos(RECT{off.x, off.y, off.x + Scale(clientSize96_.cx), off.y + Scale(clientSize96_.cy)});
}

void Window::Redraw() {
  redrawPosted_ = false;
  if (!root_ || pixels_ == nullptr) return;
  Relayout();
  // Every control's drawn area is recorded as after any redraw; all of them are drawn anyway.
  RECT changed{0, 0, 0, 0};
  root_->CollectChanges(&changed, root_->IsVisible());
  Compose(RECT{0, 0, size_.cx, size_.cy});
}

void Window::RedrawChanges() {
  redrawPosted_ = false;
  if (!root_ || pixels_ == nullptr) return;
  Relayout();
  RECT dirty{0, 0, 0, 0};
  root_->CollectChanges(&dirty, root_->IsVisible());
  RECT whole{0, 0, size_.cx, size_.cy};
  if (!IntersectRect(&dirty, &dirty, &whole)) {
    lastRedrawn_ = RECT{0, 0, 0, 0};
    return;
  }
  Compose(dirty);
}

void Window::Compose(const RECT& area) {
  Canvas canvas(pixels_, size_.cx, size_.cy);
  canvas.SetClip(area);
  canvas.Clear();
  canvas.DrawImage(shadowImage_, RECT{0, 0, size_.cx, size_.cy}, /*skipCenter=*/true);
  root_->Paint(canvas);
  lastRedrawn_ = canvas.Clip();
  Present(lastRedrawn_);
}

namespace {

// UPDATELAYEREDWINDOWINFO of Windows Vista and later, which the XP headers do not declare.
struct LayeredUpdate {
  DWORD cbSize;
  HDC hdcDst;
  const POINT* pptDst;
  const SIZE* psize;
  HDC hdcSrc;
  const POINT* pptSrc;
  COLORREF crKey;
  const BLENDFUNCTION* pblend;
  DWORD dwFlags;
  const RECT* prcDirty;
};
using UpdateLayeredWindowIndirectFn = BOOL(WINAPI*)(HWND, const LayeredUpdate*);

// UpdateLayeredWindowIndirect copies only the dirty part; Windows XP lacks it (looked up, once).
UpdateLayeredWindowIndirectFn UpdateIndirect() {
  static const UpdateLayeredWindowIndirectFn fn = LookupProc<UpdateLayeredWindowIndirectFn>(
      GetModuleHandleW(L"user32.dll"), "UpdateLayeredWindowIndirect");
  return fn;
}

}  // namespace

void Window::Present(const RECT& area) {
  if (hwnd_ == nullptr) return;
  if (!layered_) {
    InvalidateRect(hwnd_, &area, FALSE);
    return;
  }
  UniqueScreenDc screen(GetDC(nullptr));
  RECT wr;
  GetWindowRect(hwnd_, &wr);
  POINT dst{wr.left, wr.top}, src{0, 0};
  SIZE size = size_;
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  if (UpdateLayeredWindowIndirectFn update = UpdateIndirect()) {
    LayeredUpdate info{sizeof(info), screen.get(), &dst, &size, surfaceDc_.get(), &src, 0,
                       &blend,       ULW_ALPHA,    &area};
    if (update(hwnd_, &info)) return;
  }
  if (!UpdateLayeredWindow(hwnd_, screen.get(), &dst, &size, surfaceDc_.get(), &src, 0, &blend, ULW_ALPHA)) {
    KitLog(L"UpdateLayeredWindow failed, error %lu", GetLastError());
  }
}

void Window::Invalidate() {
  if (hwnd_ == nullptr || redrawPosted_) return;
  redrawPosted_ = PostMessageW(hwnd_, kKitRedrawMessage, 0, 0) != FALSE;
}

void Window::ForgetControl(Control* control) {
  if (hot_ == control) hot_ = nullptr;
  if (pushed_ == control) pushed_ = nullptr;
  if (toolTipControl_ == control) toolTipControl_ = nullptr;
}

Control* Window::FindControl(const std::wstring& name) const {
  return root_ ? root_->FindByName(name) : nullptr;
}

void Window::ShowWindow(bool show, bool takeFocus) {
  if (hwnd_ == nullptr) return;
  if (show) {
    Redraw();
    if (ShowWithoutActivation()) takeFocus = false;
    ::ShowWindow(hwnd_, takeFocus ? SW_SHOWNORMAL : SW_SHOWNOACTIVATE);
    if (takeFocus) SetForegroundWindow(hwnd_);
  } else {
    ::ShowWindow(hwnd_, SW_HIDE);
  }
}

void Window::ShowModalFake(HWND owner) {
  if (owner != nullptr && IsWindow(owner)) {
    fakeModalOwner_ = owner;
    EnableWindow(owner, FALSE);
  }
  ShowWindow(true, true);
}

void Window::ReleaseFakeModalOwner() {
  HWND owner = fakeModalOwner_;
  fakeModalOwner_ = nullptr;
  if (owner != nullptr && IsWindow(owner)) {
    EnableWindow(owner, TRUE);
    if (!ShowWithoutActivation()) SetFocus(owner);
  }
}

void Window::Close(UINT code) {
  if (hwnd_ == nullptr) return;
  ReleaseFakeModalOwner();
  ShowWindow(false);
  PostMessageW(hwnd_, WM_CLOSE, code, 0);
}

void Window::CenterWindow() {
  if (hwnd_ == nullptr) return;
  RECT wr;
  GetWindowRect(hwnd_, &wr);
  int w = wr.right - wr.left, h = wr.bottom - wr.top;
  MONITORINFO mi{};
  mi.cbSize = sizeof(mi);
  HWND owner = ::GetWindow(hwnd_, GW_OWNER);
  RECT area;
  HMONITOR monitor = MonitorFromWindow(owner ? owner : hwnd_, MONITOR_DEFAULTTONEAREST);
  if (!GetMonitorInfoW(monitor, &mi)) SystemParametersInfoW(SPI_GETWORKAREA, 0, &mi.rcWork, 0);
  if (owner != nullptr && IsWindowVisible(owner) && !IsIconic(owner)) GetWindowRect(owner, &area);
  else area = mi.rcWork;
  int x = area.left + (area.right - area.left - w) / 2;
  int y = area.top + (area.bottom - area.top - h) / 2;
  // Keep the window inside the work area.
  if (x + w > mi.rcWork.right) x = mi.rcWork.right - w;
  if (y + h > mi.rcWork.bottom) y = mi.rcWork.bottom - h;
  if (x < mi.rcWork.left) x = mi.rcWork.left;
  if (y < mi.rcWork.top) y = mi.rcWork.top;
  SetWindowPos(hwnd_, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void Window::SetIcon(UINT iconId) {
  if (hwnd_ == nullptr) return;
  HINSTANCE instance = GetModuleHandleW(nullptr);
  auto load = [&](int cx, int cy) {
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(iconId), IMAGE_ICON, cx, cy, LR_SHARED));
  };
  HICON big = load(GetSystemMetrics(SM_CXICON), GetSystemMetrics(SM_CYICON));
  HICON small = load(GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
  if (big == nullptr && small == nullptr) {
    KitLog(L"icon %u is not in the module", iconId);
    return;
  }
  if (big) SendMessageW(hwnd_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(big));
  if (small) SendMessageW(hwnd_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(small));
}

bool Window::CaptionContains(POINT client) const {
  if (!hasCaption_) return false;
  POINT off = ContentOffset();
  int x = client.x - off.x, y = client.y - off.y;
  int w = Scale(clientSize96_.cx);
  return x >= Scale(caption96_.left) && x < w - Scale(caption96_.right) && y >= Scale(caption96_.top) &&
         y < Scale(caption96_.bottom);
}

LRESULT Window::OnNcHitTest(POINT screen) {
  POINT pt = screen;
  ScreenToClient(hwnd_, &pt);
  if (CaptionContains(pt)) {
    Control* hit = root_ ? root_->FindAt(pt) : nullptr;
    if (hit == nullptr || !hit->IsClickable()) return HTCAPTION;
  }
  return HTCLIENT;
}

void Window::OnMouseMove(POINT pt) {
  if (!trackingMouse_) {
    TRACKMOUSEEVENT tme{sizeof(tme), TME_LEAVE, hwnd_, 0};
    trackingMouse_ = TrackMouseEvent(&tme) != FALSE;
  }
  Control* hit = root_ ? root_->FindAt(pt) : nullptr;
  Control* hot = (hit != nullptr && hit->IsClickable() && hit->IsEnabled()) ? hit : nullptr;
  if (hot != hot_) {
    if (hot_ != nullptr) hot_->Invalidate();
    hot_ = hot;
    if (hot_ != nullptr) hot_->Invalidate();
  }
  if (hit != toolTipControl_) {
    toolTipControl_ = hit;
    UpdateToolTip();
  }
}

void Window::OnMouseLeave() {
  trackingMouse_ = false;
  if (hot_ != nullptr) {
    hot_->Invalidate();
    hot_ = nullptr;
  }
  toolTipControl_ = nullptr;
  UpdateToolTip();
}

void Window::UpdateToolTip() {
  std::wstring text = toolTipControl_ ? toolTipControl_->GetToolTipText() : std::wstring();
  if (toolTip_ == nullptr) {
    if (text.empty()) return;
    toolTip_ = CreateWindowExW(
        WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT,
        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, GetModuleHandleW(nullptr), nullptr);
    if (toolTip_ == nullptr) {
      KitLog(L"tooltip window cannot be created, error %lu", GetLastError());
      return;
    }
    TOOLINFOW ti{};
    ti.cbSize = sizeof(ti);
    ti.uFlags = TTF_SUBCLASS;
    ti.hwnd = hwnd_;
    ti.uId = 1;
    ti.lpszText = const_cast<wchar_t*>(L"");
    SendMessageW(toolTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&ti));
    SendMessageW(toolTip_, TTM_SETMAXTIPWIDTH, 0, Scale(400));
  }
  TOOLINFOW ti{};
  ti.cbSize = sizeof(ti);
  ti.hwnd = hwnd_;
  ti.uId = 1;
  ti.rect = toolTipControl_ && !text.empty() ? toolTipControl_->GetPos() : RECT{0, 0, 0, 0};
  SendMessageW(toolTip_, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&ti));
  ti.lpszText = const_cast<wchar_t*>(text.c_str());
  SendMessageW(toolTip_, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&ti));
  SendMessageW(toolTip_, TTM_ACTIVATE, text.empty() ? FALSE : TRUE, 0);
}

void Window::OnButtonDown(POINT pt) {
  Control* hit = root_ ? root_->FindAt(pt) : nullptr;
  if (hit == nullptr || !hit->IsClickable() || !hit->IsEnabled()) return;
  if (hot_ != nullptr && hot_ != hit) hot_->Invalidate();
  pushed_ = hit;
  hot_ = hit;
  SetCapture(hwnd_);
  hit->Invalidate();
}

void Window::OnButtonUp(POINT pt) {
  Control* pushed = pushed_;
  if (pushed == nullptr) return;
  pushed_ = nullptr;
  if (GetCapture() == hwnd_) ReleaseCapture();
  pushed->Invalidate();
  Control* hit = root_ ? root_->FindAt(pt) : nullptr;
  if (hit == pushed && pushed->IsEnabled() && pushed->IsReallyVisible()) pushed->Activate();
}

LRESULT Window::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_NCHITTEST:
      return OnNcHitTest(PointFromLParam(lParam));
    case WM_NCLBUTTONDBLCLK:
      return 0;  // no maximising by the caption
    case WM_MOUSEMOVE:
      OnMouseMove(PointFromLParam(lParam));
      return 0;
    case WM_MOUSELEAVE:
      OnMouseLeave();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      OnButtonDown(PointFromLParam(lParam));
      return 0;
    case WM_LBUTTONUP:
      OnButtonUp(PointFromLParam(lParam));
      return 0;
    case WM_CAPTURECHANGED:
      if (pushed_ != nullptr && reinterpret_cast<HWND>(lParam) != hwnd_) {
        pushed_->Invalidate();
        pushed_ = nullptr;
      }
      break;
    case WM_SETCURSOR:
      if (LOWORD(lParam) == HTCLIENT && hot_ != nullptr) {
        SetCursor(LoadCursorW(nullptr, IDC_HAND));
        return TRUE;
      }
      break;
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      ScopedPaint paint(hwnd_);
      if (!layered_ && surfaceDc_)
        BitBlt(paint.get(), 0, 0, size_.cx, size_.cy, surfaceDc_.get(), 0, 0, SRCCOPY);
      return 0;
    }
    case kKitRedrawMessage:
      RedrawChanges();
      return 0;
    case WM_DESTROY:
      // However the window goes (Close, the system, DestroyWindow), a disabled owner comes back.
      ReleaseFakeModalOwner();
      if (toolTip_ != nullptr) {
        DestroyWindow(toolTip_);
        toolTip_ = nullptr;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(hwnd_, message, wParam, lParam);
}

void Window::OnFinalMessage(HWND) {
  if (g_creating == this) g_creating = nullptr;
  delete this;
}

LRESULT WindowImplBase::MessageHandler(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

LRESULT WindowImplBase::OnClose(UINT, WPARAM, LPARAM, BOOL& handled) {
  handled = FALSE;
  return 0;
}

LRESULT WindowImplBase::OnCreate() {
  std::wstring folder = GetSkinFolder();
  std::string narrowFolder(folder.begin(), folder.end());
  std::wstring file = GetSkinFile();
  std::string narrowFile(file.begin(), file.end());
  skinFolderPath_ = NormalizeSkinPath(ThemeFolder() + narrowFolder);
  if (!BuildLayout(skinFolderPath_ + "/" + narrowFile)) return -1;
  InitWindow();
  if (Control* close = FindControl(L"closebtn")) {
    close->AttachClick([this](Control*) {
      Close(kCloseButtonCode);
      return true;
    });
  }
  if (Control* min = FindControl(L"minbtn")) {
    min->AttachClick([this](Control*) {
      ::ShowWindow(GetHWND(), SW_MINIMIZE);
      return true;
    });
  }
  return 0;
}

LRESULT WindowImplBase::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate();
  if (message == WM_CLOSE) {
    // The owner is back before the close handler runs, however the close was asked for.
    HWND owner = fakeModalOwner_;
    ReleaseFakeModalOwner();
    BOOL handled = FALSE;
    LRESULT result = OnClose(message, wParam, lParam, handled);
    if (handled) {
      if (owner != nullptr && IsWindowVisible(GetHWND())) {
        fakeModalOwner_ = owner;
        EnableWindow(owner, FALSE);
      }
      return result;
    }
  }
  bool handled = false;
  LRESULT result = MessageHandler(message, wParam, lParam, handled);
  if (handled) return result;
  return Window::HandleMessage(message, wParam, lParam);
}

}  // namespace ui
