// The setup's own message box: the product name as title, an icon, one message and one button,
// built from the skin layout MessageWnd.xml. Shown fake-modal over the setup window for install
// failures; the answer arrives through the record's callback.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

#include "ui/kit/kit_window_win.h"
#include "util/product_names.h"

struct MessageBoxParams {
  std::wstring iconImage;   // image string for ct_icon; empty keeps the layout's icon
  std::wstring text;        // the message (lb_text)
  std::wstring buttonText;  // caption of okbtn
  bool modal = false;       // fake-modal over owner, and onClosed is called when the box closes
  HWND owner = nullptr;
  std::function<void(unsigned closeCode)> onClosed;
};

class MessageWnd : public ui::WindowImplBase {
 public:
  explicit MessageWnd(const MessageBoxParams& params) : params_(params) {}

  static constexpr unsigned kOkCode = 1;

 protected:
  std::wstring GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  std::wstring GetSkinFolder() override { return L"MessageWnd"; }
  std::wstring GetSkinFile() override { return L"MessageWnd.xml"; }

 private:
  bool OnOkClick(ui::Control* sender);

  MessageBoxParams params_;
};

// The class name of the message box window is product::kMessageBoxClassName (util/product_names.h).

// Creates and shows one box (centred over its owner; fake-modal when params.modal). Does not wait
// for it. False only when the native window could not be created.
bool ShowMessageBox(const MessageBoxParams& params);
