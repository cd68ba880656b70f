#include "ui/progress_text.h"

namespace ui {

int ProgressPercent(int step, int totalSteps) {
  long long percent = totalSteps > 0 ? static_cast<long long>(step) * 100 / totalSteps : step;
  if (percent < 0) return 0;
  if (percent > 100) return 100;
  return static_cast<int>(percent);
}

std::wstring FormatProgressText(const std::wstring& pattern, int value) {
  std::wstring out;
  bool numberDone = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == L'%' && i + 1 < pattern.size()) {
      if (pattern[i + 1] == L'%') {
        out.push_back(L'%');
        ++i;
        continue;
      }
      if (pattern[i + 1] == L'd' && !numberDone) {
        out += std::to_wstring(value);
        numberDone = true;
        ++i;
        continue;
      }
    }
    out.push_back(pattern[i]);
  }
  return out;
}

}  // namespace ui
