// Tests: where the curl-style transport's perform failures are logged instead of the logger.
#pragma once

#include <string>

using EasyCurlLogSink = void (*)(const std::wstring& line);
void SetEasyCurlLogSinkForTesting(EasyCurlLogSink sink);
