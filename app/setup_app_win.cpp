#include <windows.h>
#include <ole2.h>

#include <string>

#include "app/app_module_win.h"
#include "app/setup_app.h"
#include "app/setup_channel.h"
#include "install/extract_files.h"
#include "install/setup_helper.h"
#include "stats/tavrin_http_log.h"
#include "ui/kit/kit_win.h"
#include "ui/setup_wnd_win.h"
#include "util/dll_search.h"
#include "util/product_state_win.h"
#include "util/system_info_win.h"
#include "util/utf8.h"
#include "util/handles_win.h"

SetupApp& SetupApp::Instance() {
  static SetupApp app;
  return app;
}

namespace {
// Built by a static initializer, before wWinMain runs.
SetupApp& theApp = SetupApp::Instance();

// Forwards to the application object; the window comes from ui/.
class AppHost : public SetupHost {
 public:
  std::wstring GetOption(const wchar_t* name) const override { return app().GetOption(name); }
  bool IsSilent() const override { return app().IsSilent(); }
  bool HasShowOption() const override { return app().HasShowOption(); }
  std::wstring GetFromChannel() const override { return app().GetFromChannel(); }
  std::wstring GetText(const wchar_t* id) const override { return app().GetText(id); }
  void ReportStatus(int status, int error) override { app().ReportStatus(status, error); }
  void SetReportEnabled(bool enabled) override { app().SetReportEnabled(enabled); }
  bool ShowSetupWindow() override { return createSetupWindow(); }

 private:
  static SetupApp& app() { return SetupApp::Instance(); }
};

// OLE of the UI thread, from InitInstance to Shutdown.
ScopedOle g_ole;
}  // namespace

SetupHost& SetupAppHost() {
  static AppHost host;
  return host;
}

int SetupApp::Run() {
  setSetupHost(&SetupAppHost());
  parseCommandLine(GetCommandLineW(), SetupOptionTable, options);

  // Extract-only mode: no kit, no OLE, no statistics, none of the shut-down below.
  if (hasOption(options, L"unzip", nullptr)) return runUnzip() ? 1 : 0;

  if (!InitInstance()) {
    Shutdown();
    return 0;
  }

  MessageLoop loop;
  AppModule::Instance().AddMessageLoop(&loop);
  int code = loop.Run();
  AppModule::Instance().RemoveMessageLoop();
  Shutdown();
  return code;
}

void SetupApp::Shutdown() {
  // An install still running on its own thread (the window may close before its last steps) is
  // finished before the kit and its language table go away.
  waitForInstaller();
  ui::StopKit();
  g_ole.reset();
  CTavrinHttpLog::Instance()->WaitBeforeExit();
}

bool SetupApp::InitInstance() {
  CTavrinHttpLog* log = CTavrinHttpLog::Instance();
  log->SetUseWinInet(true);
  std::wstring channel = GetFromChannel();
  if (channel.empty()) channel = GetNewChannel();
  log->SetQd(channel.c_str());
  log->SetOqd(GetChannel().c_str());
  LoadSkin();
  g_ole.Enter();
  return runSetup();
}

bool SetupApp::LoadSkin() {
  // Shcore.dll (per-monitor DPI, Windows 8.1 and later) only from the system folder. Kept loaded.
  static HMODULE shcore = LoadSystemLibrary(L"Shcore.dll");
  (void)shcore;
  PreloadDrawingLibraries();
  ui::OpenSkinZip(L"SKIN", 202, "");
  ui::StartKit(L"resources\\", nullptr, true, L"themes\\default", L"lang\\zh-CN");
  return true;
}

std::wstring SetupApp::GetFromChannel() const {
  std::wstring from = getOptionValue(options, L"from");
  // A channel that UTF-8 cannot carry unchanged (an unpaired surrogate) would be stored and sent as
  // a different text: the file name's channel is used instead.
  if (!from.empty() && IsWellFormedUtf16(from)) return from;
  return ChannelFromSetupPath(GetSetupPath());
}

std::wstring SetupApp::GetOption(const wchar_t* name) const { return getOptionValue(options, name); }

bool SetupApp::HasShowOption() const { return hasOption(options, L"show", nullptr); }

bool SetupApp::IsSilent() const { return hasOption(options, L"silent", nullptr); }

std::wstring SetupApp::GetText(const wchar_t* id) const {
  if (!id || !*id) return std::wstring();
  return ui::LanguageTable::GetInstance().GetStringViaID(id);
}

void SetupApp::ReportStatus(int status, int error) {
  if (!reportEnabled) return;
  std::wstring query = L"status=" + std::to_wstring(status) + L"&error=" + std::to_wstring(error);
  if (reportHook) reportHook(query);
  CTavrinHttpLog::Instance()->Report(query.c_str(), false);
}
