// What the install engine and the setup windows take from the application above them: the
// command-line options, the localized texts, the status reports and the setup window. The
// application implements SetupHost and hands it down with setSetupHost before anything of the
// engine runs, as the machine identity takes its MachineSeam and the statistics sender its hooks.
// Platform-neutral (no <windows.h>).
#pragma once

#include <string>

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

// Every query may come from the installer thread too: the host only reads state written on the UI
// thread before an install starts. ReportStatus is called from both threads.
class SetupHost {
 public:
  virtual ~SetupHost() = default;

  // The option's value; empty when it is absent or given without "=".
  virtual std::wstring GetOption(const wchar_t* name) const = 0;
  // Option "silent" / "show" present.
  virtual bool IsSilent() const = 0;
  virtual bool HasShowOption() const = 0;
  // The install channel (option "from", else the setup file's name); may be empty.
  virtual std::wstring GetFromChannel() const = 0;
  // The language file's text of a string id; empty for a null, empty or unknown id.
  virtual std::wstring GetText(const wchar_t* id) const = 0;

  // Hands one status report to the statistics, unless reports are switched off.
  virtual void ReportStatus(int status, int error) = 0;
  virtual void SetReportEnabled(bool enabled) = 0;

  // Creates the one setup window (a layered popup without owner), centres it and shows it with
  // focus. True when the window is shown.
  virtual bool ShowSetupWindow() = 0;
};

// Set once at start, on the UI thread, before the engine's first call; null restores the empty
// host, which has no options and no texts, drops every report and cannot show a window.
void setSetupHost(SetupHost* host);
SetupHost& setupHost();
