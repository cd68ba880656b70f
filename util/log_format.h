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

// "<stamp> [<tag>] <message>\r\n"; a NULL tag or message counts as empty. Unpaired surrogates are
// escaped (EscapeUnpairedSurrogates).
std::wstring BuildLogLine(const wchar_t* stamp, const wchar_t* tag, const wchar_t* message);

// The log folder's name under the roaming application-data folder: the configured "LogDirName"
// when it is acceptable, else the default, the executable's file name. The name is joined as it
// stands, with nothing canonicalized, so it is acceptable only when each of its components names
// itself: none starts with a dot, ends with a dot or a blank, or holds a character outside the
// plain file-name set (control characters, < > : " | ? * and unpaired surrogates lie outside it),
// and the name does not start with a separator. The empty name is the folder itself.
bool IsAcceptableLogDirName(const std::wstring& name);
std::wstring ChooseLogDirName(const std::wstring& configured, const std::wstring& exeName);

// "<appData>\<dirName>\Logs", joined as the parts stand.
std::wstring JoinLogFolder(const std::wstring& appData, const std::wstring& dirName);

// True when path lies below folder (both full paths, without "." or ".." components): folder's
// components, compared without regard to case, then at least one more.
bool LiesBelowFolder(const std::wstring& folder, const std::wstring& path);

// Text as the log writes it: every unpaired surrogate becomes the text "\uXXXX" (upper-case hex
// digits), so the log stays valid UTF-16; every other character stands as it is.
std::wstring EscapeUnpairedSurrogates(const std::wstring& text);

// The log file's name: the executable's file name (extension included) followed by ".log".
std::wstring LogFileName(const std::wstring& exeName);
