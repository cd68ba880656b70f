#include "ui/setup_wnd_win.h"

#include <shellapi.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <build_settings.h>

#include "install/extract_files.h"
#include "install/install_steps_win.h"
#include "install/setup_helper.h"
#include "install/setup_host.h"
#include "ui/kit/kit_log.h"
#include "ui/message_wnd_win.h"
#include "ui/progress_text.h"
#include "util/path_util_win.h"
#include "util/product_names.h"
#include "util/system_info_win.h"

namespace {

std::wstring SystemBrowseForFolder(HWND owner, int csidl) { return BrowseForFolder(owner, csidl); }

bool SystemFreeSpace(const wchar_t* drive, unsigned long long* freeToCaller) {
  ULARGE_INTEGER avail{}, total{}, free{};
  if (!GetDiskFreeSpaceExW(drive, &avail, &total, &free)) return false;
  *freeToCaller = avail.QuadPart;
  return true;
}

void SystemOpenLink(const wchar_t* url) {
  ShellExecuteW(nullptr, L"open", url, nullptr, nullptr, SW_SHOWNORMAL);
}

setup_wnd_seams::BrowseForFolderFn g_browse = SystemBrowseForFolder;
setup_wnd_seams::FreeSpaceFn g_freeSpace = SystemFreeSpace;
setup_wnd_seams::OpenLinkFn g_openLink = SystemOpenLink;

std::wstring Text(const wchar_t* id) { return setupHost().GetText(id); }

void Report(ReportCode code) { setupHost().ReportStatus(code, 0); }

template <typename T>
T* Find(ui::Window* window, const wchar_t* name) {
  return dynamic_cast<T*>(window->FindControl(name));
}

}  // namespace

namespace setup_wnd_seams {
void SetBrowseForFolder(BrowseForFolderFn fn) { g_browse = fn ? fn : SystemBrowseForFolder; }
void SetFreeSpace(FreeSpaceFn fn) { g_freeSpace = fn ? fn : SystemFreeSpace; }
void SetOpenLink(OpenLinkFn fn) { g_openLink = fn ? fn : SystemOpenLink; }
}  // namespace setup_wnd_seams

std::wstring AgreementUrl() { return L"https://" ONDREL_WIDEN(ONDREL_WEB_HOST) L"/product-agreement.html"; }
std::wstring PrivacyUrl() { return L"https://" ONDREL_WIDEN(ONDREL_WEB_HOST) L"/privacyprotect.html"; }

std::wstring SetupWnd::GetWindowClassName() const { return product::kSetupWndClassName; }

UINT SetupWnd::GetClassStyle() const { return CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS; }

void SetupWnd::InitWindow() {
  tbBottom = Find<ui::TabBox>(this, L"tb_bottom");
  lbDesc = Find<ui::LabelTemplate>(this, L"lb_desc");
  tbCheck = Find<ui::TabBox>(this, L"tb_check");
  SetIcon(kIconId);
  lbInsting = Find<ui::LabelTemplate>(this, L"lb_insting");
  pgInsting = Find<ui::Progress>(this, L"pg_insting");

  auto click = [this](const wchar_t* name, bool (SetupWnd::*handler)(ui::Control*)) {
    if (ui::Control* c = FindControl(name))
      c->AttachClick([this, handler](ui::Control* s) { return (this->*handler)(s); });
  };
  click(L"btn_instok", &SetupWnd::OnExitClick);
  click(L"btn_instexit", &SetupWnd::OnExitClick);
  click(L"btn_expand", &SetupWnd::OnExpandClick);
  click(L"btn_unexpand", &SetupWnd::OnUnexpandClick);
  if (auto* pdf = Find<ui::CheckBoxTemplate>(this, L"cb_pdf")) {
    pdf->AttachSelect([](ui::Control*) {
      setAssocPdfFlag(true);
      return true;
    });
    pdf->AttachUnSelect([](ui::Control*) {
      setAssocPdfFlag(false);
      return true;
    });
  }
  if (auto* ebook = Find<ui::CheckBoxTemplate>(this, L"cb_mobiepub")) {
    ebook->AttachSelect([](ui::Control*) {
      setAssocEbookFlag(true);
      return true;
    });
    ebook->AttachUnSelect([](ui::Control*) {
      setAssocEbookFlag(false);
      return true;
    });
  }
  if (auto* folder = Find<ui::LabelTemplate>(this, L"lb_folder")) {
    folder->SetText(getInstallDir());
    folder->SetToolTipText(getInstallDir());
  }
  click(L"btn_inst", &SetupWnd::OnInstallClick);
  click(L"btn_instbyguard", &SetupWnd::OnSuiteInstallClick);
  click(L"btn_browse", &SetupWnd::OnBrowseClick);
  click(L"btn_use_agreement", &SetupWnd::OnAgreementClick);
  click(L"btn_privacy", &SetupWnd::OnPrivacyClick);

  if (isLowerSetup()) {
    SelectPage(L"vb_noinst");
  } else if (isUpdateMode()) {
    // The engine's first messages wait in the queue until the message loop runs.
    Report(REPORT_UPDATE_START);
    runInstaller();
  } else if (isSuiteRoute()) {
    Report(REPORT_SUITE_PAGE);
    SelectPage(L"vb_guardinst");
  } else {
    Report(REPORT_INST_PAGE);
    SelectPage(L"vb_inst");
  }
}

void SetupWnd::SelectPage(const wchar_t* page) {
  if (tbBottom != nullptr) tbBottom->SelectItem(page);
  else ui::KitLog(L"SetupWnd.xml has no tb_bottom; page %ls not shown", page);
}

LRESULT SetupWnd::OnClose(UINT, WPARAM, LPARAM, BOOL& handled) {
  // A running install is not cut off: the setup waits for its thread after the message loop.
  handled = FALSE;
  return 0;
}

bool SetupWnd::OnExitClick(ui::Control*) {
  Close(0);
  return true;
}

bool SetupWnd::OnExpandClick(ui::Control*) {
  if (tbCheck != nullptr) tbCheck->SelectItem(L"hb_expand");
  return true;
}

bool SetupWnd::OnUnexpandClick(ui::Control*) {
  if (tbCheck != nullptr) tbCheck->SelectItem(L"hb_unexpand");
  return true;
}

bool SetupWnd::OnInstallClick(ui::Control*) {
  auto* agree = Find<ui::CheckBoxTemplate>(this, L"cb_agree");
  if (agree != nullptr && !agree->IsSelected()) {
    ShowTipId(L"STRID_ONDREL_TIPS_USER_AGREE");
    return true;
  }
  Report(REPORT_INST_CLICK);
  if (auto* pdf = Find<ui::CheckBoxTemplate>(this, L"cb_pdf")) setAssocPdfFlag(pdf->IsSelected());
  if (auto* ebook = Find<ui::CheckBoxTemplate>(this, L"cb_mobiepub")) setAssocEbookFlag(ebook->IsSelected());
  runInstaller();
  return true;
}

bool SetupWnd::OnSuiteInstallClick(ui::Control*) {
  Report(REPORT_SUITE_CLICK);
  runGuardInstaller();
  Close(0);
  return true;
}

bool SetupWnd::OnBrowseClick(ui::Control*) {
  std::wstring folder = g_browse(GetHWND(), CSIDL_RECENT);
  if (!PathFileExistsW(folder.c_str())) {
    if (!folder.empty()) ShowTipId(L"STRID_ONDREL_TIPS_DIR_UNVALID");
    return true;
  }
  if (!IsDirectoryWritable(folder)) {
    ShowTipId(L"STRID_ONDREL_TIPS_DIR_NOTWRITE");
    return true;
  }
  if (folder.size() <= 2) {
    ShowTipId(L"STRID_ONDREL_TIPS_DIR_UNVALID");
    return true;
  }
  unsigned long long freeBytes = 0;
  if (!g_freeSpace(folder.substr(0, 2).c_str(), &freeBytes)) {
    ShowTipId(L"STRID_ONDREL_TIPS_DIR_UNVALID");
    return true;
  }
  if (freeBytes <= MIN_FREE_SPACE) {
    ShowTipId(L"STRID_ONDREL_TIPS_DIR_NOSPACE");
    return true;
  }
  wchar_t joined[MAX_PATH] = {};
  // A join that does not fit the install folder's 259 characters is refused like any unusable folder.
  if (folder.size() >= MAX_PATH || PathCombineW(joined, folder.c_str(), product::kProductName) == nullptr ||
      wcslen(joined) > kInstallDirMax || !setInstallDir(joined)) {
    ui::KitLog(L"chosen folder %ls joined with Ondrel does not fit an install folder", folder.c_str());
    ShowTipId(L"STRID_ONDREL_TIPS_DIR_UNVALID");
    return true;
  }
  if (auto* label = Find<ui::LabelTemplate>(this, L"lb_folder")) {
    label->SetText(joined);
    label->SetToolTipText(joined);
  }
  return true;
}

bool SetupWnd::OnAgreementClick(ui::Control*) {
  g_openLink(AgreementUrl().c_str());
  return true;
}

bool SetupWnd::OnPrivacyClick(ui::Control*) {
  g_openLink(PrivacyUrl().c_str());
  return true;
}

void SetupWnd::ShowTipId(const wchar_t* id) {
  std::wstring text = Text(id);
  ShowTip(text.c_str());
}

void SetupWnd::ShowTip(const wchar_t* text) {
  if (text == nullptr) return;
  auto* tips = Find<ui::LabelTemplate>(this, L"lb_tips");
  if (tips == nullptr) return;
  tips->SetText(text);
  tips->SetFadeVisible(true);
  SetTimer(GetHWND(), TIP_TIMER_ID, kTipMilliseconds, nullptr);
}

void SetupWnd::UpdateProgress(int step) {
  // The bar and the label show the share of all steps: folder, one per entry, the start and the end.
  const PayloadArchive& payload = getPayloadArchive();
  int total = payload.count > 0 ? static_cast<int>(payload.count) + 3 : 0;
  int percent = ui::ProgressPercent(step, total);
  if (pgInsting != nullptr) {
    pgInsting->SetMaxValue(100);
    pgInsting->SetValue(percent);
  }
  if (lbInsting != nullptr)
    lbInsting->SetText(ui::FormatProgressText(Text(L"STRID_ONDREL_INSTING"), percent));
}

void SetupWnd::SetCloseEnabled(bool enabled) {
  if (ui::Control* close = FindControl(L"closebtn")) close->SetEnabled(enabled);
}

void SetupWnd::OnInstallStatus(LPARAM status) {
  switch (status) {
    case INST_STATUS_STARTED:
      if (lbDesc != nullptr) lbDesc->SetText(Text(L"STRID_ONDREL_INST_DESC"));
      SelectPage(L"vb_insting");
      SetCloseEnabled(false);
      break;
    case INST_STATUS_FINISHED:
      Close(0);
      SetCloseEnabled(true);
      break;
    case INST_STATUS_ERROR_UNZIP:
    case INST_STATUS_ERROR_CREATE_DIR:
    case INST_STATUS_ERROR_WRITE_FILE:
    case INST_STATUS_ERROR_NO_EMBEDDED_FILE:
    case INST_STATUS_ERROR_EMBEDDED_FILE:
      ShowError(static_cast<InstallStatus>(status));
      break;
    case INST_STATUS_ERROR_UNINSTALL_ENTRY:
    case INST_STATUS_ERROR_APP_PATHS:
      Close(0);
      break;
    default:  // INST_STATUS_EXTRACT_FAILED follows its detailed status; unknown values change nothing
      break;
  }
}

void SetupWnd::ShowError(InstallStatus status) {
  const wchar_t* id = nullptr;
  switch (status) {
    case INST_STATUS_ERROR_UNZIP:
      id = L"STRID_ONDREL_INST_ERROR_UNZIP";
      break;
    case INST_STATUS_ERROR_CREATE_DIR:
      id = L"STRID_ONDREL_INST_ERROR_CREATE_DIR";
      break;
    case INST_STATUS_ERROR_WRITE_FILE:
      id = L"STRID_ONDREL_INST_ERROR_WRITE_FILE";
      break;
    case INST_STATUS_ERROR_NO_EMBEDDED_FILE:
      id = L"STRID_ONDREL_INST_ERROR_NO_EMBEDDED_FILE";
      break;
    case INST_STATUS_ERROR_EMBEDDED_FILE:
      id = L"STRID_ONDREL_INST_ERROR_EMBEDDED_FILE";
      break;
    default:
      return;
  }
  MessageBoxParams params;
  params.text = Text(id);
  if (params.text.empty()) {
    // No text, no box: the window must not stay on the progress page with its close button off.
    OnErrorBoxClosed(status, 0);
    return;
  }
  params.buttonText = Text(L"STRID_ONDREL_KNOWN");
  params.modal = true;
  params.owner = GetHWND();
  HWND self = GetHWND();
  params.onClosed = [this, self, status](unsigned code) {
    if (IsWindow(self)) OnErrorBoxClosed(status, code);
  };
  if (!ShowMessageBox(params)) OnErrorBoxClosed(status, 0);
}

void SetupWnd::OnErrorBoxClosed(InstallStatus status, unsigned) {
  if (status == INST_STATUS_ERROR_CREATE_DIR || status == INST_STATUS_ERROR_WRITE_FILE) {
    SelectPage(L"vb_inst");
    if (lbDesc != nullptr) lbDesc->SetText(Text(L"STRID_ONDREL_START_DESC"));
    SetCloseEnabled(true);
    return;
  }
  Close(0);
}

LRESULT SetupWnd::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);
      break;
    case WM_TIMER:
      if (wParam == TIP_TIMER_ID) {
        KillTimer(GetHWND(), TIP_TIMER_ID);
        if (ui::Control* tips = FindControl(L"lb_tips")) tips->SetFadeVisible(false);
      }
      break;
    case WM_INSTALL_PROGRESS:
      UpdateProgress(static_cast<int>(lParam));
      break;
    case WM_INSTALL_STATUS:
      OnInstallStatus(lParam);
      break;
    default:
      break;
  }
  return ui::WindowImplBase::HandleMessage(message, wParam, lParam);
}

bool createSetupWindow() {
  auto* window = new SetupWnd();
  constexpr DWORD kStyle = WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_MINIMIZEBOX;
  if (window->Create(nullptr, nullptr, kStyle, 0, true) == nullptr) return false;  // deleted by the kit
  window->CenterWindow();
  window->ShowWindow(true, true);
  return true;
}
