// The progress page's numbers and text.
#pragma once

#include <string>

namespace ui {

// The share of the install done, in percent: step out of totalSteps, clamped to 0..100. With no
// known total the step itself is taken as the percentage (clamped too).
int ProgressPercent(int step, int totalSteps);

// Fills a language text such as "已安装  %d%%": the first "%d" becomes the number and every "%%"
// one '%'. Any other '%' stays as written; the text is never used as a printf format.
std::wstring FormatProgressText(const std::wstring& pattern, int value);

}  // namespace ui
