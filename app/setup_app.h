// The one application object of the setup: the parsed command line, the mode choice, the message
// loop, the shut-down order and the exit code; it also answers option queries, localized texts and
// install status reports for the rest of the setup.
#pragma once

#include <string>

#include "app/command_line.h"

// The "status" value of a statistics report ("status=%d&error=%d"). "error" is 0 except with
// REPORT_INST_FAILED and REPORT_UPDATE_FAILED, which carry the InstallStatus 3, 4 or 5.
enum ReportCode {
  REPORT_INST_PAGE = 1,
  REPORT_INST_CLICK = 2,
  REPORT_INST_DONE = 3,
  REPORT_INST_FAILED = 4,
  REPORT_UPDATE_START = 5,
  REPORT_UPDATE_DONE = 6,
  REPORT_UPDATE_FAILED = 7,
  REPORT_SUITE_PAGE = 12,
  REPORT_SUITE_CLICK = 13,
};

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
