#include "install/setup_host.h"

namespace {

// Stands in until the application hands its host down.
class EmptyHost : public SetupHost {
 public:
  std::wstring GetOption(const wchar_t*) const override { return std::wstring(); }
  bool IsSilent() const override { return false; }
  bool HasShowOption() const override { return false; }
  std::wstring GetFromChannel() const override { return std::wstring(); }
  std::wstring GetText(const wchar_t*) const override { return std::wstring(); }
  void ReportStatus(int, int) override {}
  void SetReportEnabled(bool) override {}
  bool ShowSetupWindow() override { return false; }
};

EmptyHost emptyHost;
SetupHost* currentHost = &emptyHost;

}  // namespace

void setSetupHost(SetupHost* host) { currentHost = host ? host : &emptyHost; }

SetupHost& setupHost() { return *currentHost; }
