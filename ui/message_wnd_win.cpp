#include "ui/message_wnd_win.h"
#include "util/product_names.h"

std::wstring MessageWnd::GetWindowClassName() const { return product::kMessageBoxClassName; }

UINT MessageWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }

LRESULT MessageWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  return ui::WindowImplBase::HandleMessage(message, wParam, lParam);
}

void MessageWnd::InitWindow() {
  // The native title is the fixed product name; the layout's title label shows the language text.
  SetWindowTextW(GetHWND(), product::kProductName);
  if (!params_.iconImage.empty()) {
    if (ui::Control* icon = FindControl(L"ct_icon")) icon->SetBkImage(params_.iconImage);
  }
  if (auto* text = dynamic_cast<ui::LabelTemplate*>(FindControl(L"lb_text"))) text->SetText(params_.text);
  if (auto* ok = dynamic_cast<ui::LabelTemplate*>(FindControl(L"okbtn"))) {
    ok->SetText(params_.buttonText);
    ok->AttachClick([this](ui::Control* sender) { return OnOkClick(sender); });
  }
}

bool MessageWnd::OnOkClick(ui::Control*) {
  Close(kOkCode);
  return true;
}

LRESULT MessageWnd::OnClose(UINT, WPARAM wParam, LPARAM, BOOL& handled) {
  if (params_.modal && params_.onClosed) {
    // Taken out first: the callback may close the owner, and it runs once.
    auto onClosed = std::move(params_.onClosed);
    params_.onClosed = nullptr;
    onClosed(static_cast<unsigned>(wParam));
  }
  handled = FALSE;
  return 0;
}

bool ShowMessageBox(const MessageBoxParams& params) {
  auto* box = new MessageWnd(params);
  constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX;
  if (box->Create(params.owner, product::kMessageBoxClassName, kStyle, 0, true) == nullptr) return false;
  box->CenterWindow();
  if (params.modal) box->ShowModalFake(params.owner);
  else box->ShowWindow(true, true);
  return true;
}
