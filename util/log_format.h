// The rules of CxLogger that need no Windows: configuration values, the tag filter and the line.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>

// Longest message kept; longer ones are cut.
constexpr size_t kLogMessageMax = 4095;

// Output flags of "xLogConfig.ini".
enum LogOutputFlags : unsigned { LOG_TO_DEBUGGER = 1, LOG_TO_FILE = 2 };

// The section "*" wins over the executable's own section when it holds "log".
inline int ResolveLogFlags(bool starHasLog, int starLog, int exeLog) { return starHasLog ? starLog : exeLog; }

// An empty filter passes every tag; otherwise the tag must occur in the filter (case-sensitive),
// and a NULL tag never passes.
bool LogTagPasses(const std::wstring& filter, const wchar_t* tag);

// Formats the message into out (capacity kLogMessageMax + 2), cut at kLogMessageMax characters and
// always terminated; returns its length.
size_t FormatLogMessage(wchar_t* out, const wchar_t* format, va_list args);

// "<stamp> [<tag>] <message>\r\n"; a NULL tag or message counts as empty.
std::wstring BuildLogLine(const wchar_t* stamp, const wchar_t* tag, const wchar_t* message);

// The log folder's name under the roaming application-data folder: the configured "LogDirName"
// unless it would lead out of that folder (rooted, with a drive, or with a component that Windows
// reads as ".."), in which case the default, the executable's file name, is used.
bool IsAcceptableLogDirName(const std::wstring& name);
std::wstring ChooseLogDirName(const std::wstring& configured, const std::wstring& exeName);

// The log file's name: the executable's file name (extension included) followed by ".log".
std::wstring LogFileName(const std::wstring& exeName);
