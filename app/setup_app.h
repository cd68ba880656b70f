// The one application object of the setup: the parsed command line, the mode choice, the message
// loop, the shut-down order and the exit code; it also answers option queries, localized texts and
// install status reports for the rest of the setup, which reaches them through the host that Run
// hands down (SetupAppHost).
#pragma once

#include <string>

#include "app/command_line.h"
#include "install/setup_host.h"

class SetupApp {
 public:
  // The process-wide instance (built before wWinMain runs, destroyed at process exit).
  static SetupApp& Instance();

  // The whole run after the entry's preparation: the exit code of the process.
  int Run();
  bool InitInstance();
  bool LoadSkin();

  std::wstring GetFromChannel() const;
  std::wstring GetOption(const wchar_t* name) const;
  bool HasShowOption() const;
  bool IsSilent() const;
  std::wstring GetText(const wchar_t* id) const;

  void SetReportEnabled(bool enabled) { reportEnabled = enabled; }
  bool IsReportEnabled() const { return reportEnabled; }
  void ReportStatus(int status, int error);

  // Tests: replace the parsed command line, and observe what ReportStatus hands to the statistics
  // sender (the hook gets the report's query text; it runs on the reporting thread).
  OptionMap& MutableOptions() { return options; }
  using ReportHook = void (*)(const std::wstring& query);
  void SetReportHookForTesting(ReportHook hook) { reportHook = hook; }

 private:
  SetupApp() = default;
  void Shutdown();

  OptionMap options;
  bool reportEnabled = true;
  ReportHook reportHook = nullptr;
};

// The application's host for the install engine and the windows: SetupApp's options, texts and
// reports, and the setup window of ui/. SetupApp::Run hands it down (setSetupHost) before anything
// else; tests that run the engine or a window under the real application hand it down themselves.
SetupHost& SetupAppHost();
