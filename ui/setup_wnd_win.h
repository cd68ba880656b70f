// The setup window: product name and slogan above the pages (install options, folder and
// agreement; newer version installed; install through the security suite; progress). It decides
// the first page, checks a chosen folder, requires the agreement, follows the install engine's
// posted progress and status messages, shows tips and error boxes and closes when the install is
// over. runSetup shows it through the application's host (install/setup_host.h), which calls
// createSetupWindow.
#pragma once

#include <windows.h>

#include <string>

#include "install/install_status.h"
#include "ui/kit/kit_window_win.h"

class SetupWnd : public ui::WindowImplBase {
 public:
  static constexpr UINT TIP_TIMER_ID = 1000;
  static constexpr UINT kTipMilliseconds = 3000;
  static constexpr unsigned long long MIN_FREE_SPACE = 104857600ull;  // 100 MiB
  static constexpr UINT kIconId = 201;

  // The error box of an install status (3, 4, 5, 8, 9); a status without a box does nothing. When
  // the language file lacks the box's text, the box's outcome applies at once.
  void ShowError(InstallStatus status);
  // The outcome of an error box: back to the install page after 4 and 5, else the window closes.
  void OnErrorBoxClosed(InstallStatus status, unsigned closeCode);
  // Shows a tip for 3000 ms (a new tip replaces the text and restarts the time); null: nothing.
  void ShowTip(const wchar_t* text);
  // Moves the progress bar and its label to the share of the install's steps done.
  void UpdateProgress(int step);

 protected:
  std::wstring GetWindowClassName() const override;
  UINT GetClassStyle() const override;
  LRESULT HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
  void InitWindow() override;
  LRESULT OnClose(UINT message, WPARAM wParam, LPARAM lParam, BOOL& handled) override;
  std::wstring GetSkinFolder() override { return L"SetupWnd"; }
  std::wstring GetSkinFile() override { return L"SetupWnd.xml"; }

 private:
  void OnInstallStatus(LPARAM status);
  bool OnExitClick(ui::Control*);
  bool OnExpandClick(ui::Control*);
  bool OnUnexpandClick(ui::Control*);
  bool OnInstallClick(ui::Control*);
  bool OnSuiteInstallClick(ui::Control*);
  bool OnBrowseClick(ui::Control*);
  bool OnAgreementClick(ui::Control*);
  bool OnPrivacyClick(ui::Control*);
  void ShowTipId(const wchar_t* id);
  void SelectPage(const wchar_t* page);
  void SetCloseEnabled(bool enabled);

  ui::TabBox* tbCheck = nullptr;
  ui::TabBox* tbBottom = nullptr;
  ui::Progress* pgInsting = nullptr;
  ui::LabelTemplate* lbDesc = nullptr;
  ui::LabelTemplate* lbInsting = nullptr;
};

// The window's outside parts that a test machine cannot provide for real: the folder picker, the
// free-space query and the browser. Null restores the system's.
namespace setup_wnd_seams {
using BrowseForFolderFn = std::wstring (*)(HWND owner, int csidl);
using FreeSpaceFn = bool (*)(const wchar_t* drive, unsigned long long* freeToCaller);
using OpenLinkFn = void (*)(const wchar_t* url);
void SetBrowseForFolder(BrowseForFolderFn fn);
void SetFreeSpace(FreeSpaceFn fn);
void SetOpenLink(OpenLinkFn fn);
}  // namespace setup_wnd_seams

// The one setup window: created on the heap, created as a layered popup without owner, centred and
// shown with focus. True when the window is shown; the kit deletes the window when it is destroyed.
bool createSetupWindow();

// The agreement and privacy pages: https on the product's web host of the build settings.
std::wstring AgreementUrl();
std::wstring PrivacyUrl();
