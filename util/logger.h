// CxLogger: the process-wide diagnostic log.
//
// Switched on only by "xLogConfig.ini" beside the executable; without it every call costs one test.
// Lines "<local time> [<tag>] <message>\r\n" go to the debugger and/or an appended UTF-16LE file
// "%APPDATA%\<LogDirName>\Logs\<exe name>.log". A tag passes when the configured filter is empty or
// contains the tag. No failure of the logger reaches its callers.
//
//   if (CxLogger* log = GetLogger()) log->Log(L"Ondrel - SetupHelper", L"write %s failed", path);
//
// Formats follow the Microsoft runtime on Windows (%s is a wide string; %ls works everywhere).
#pragma once

#include <cstdarg>
#include <memory>
#include <string>

class CxLogger {
 public:
  CxLogger();
  virtual ~CxLogger();
  CxLogger(const CxLogger&) = delete;
  CxLogger& operator=(const CxLogger&) = delete;

  void Log(const wchar_t* tag, const wchar_t* format, ...);
  void LogV(const wchar_t* tag, const wchar_t* format, va_list args);

  bool ToFile() const { return toFile != 0; }
  bool ToDebugger() const { return toDebugger != 0; }

 private:
  struct LineLock;

  int toFile = 0;
  int toDebugger = 0;
  void* file = nullptr;  // HANDLE; INVALID_HANDLE_VALUE when the open failed
  std::wstring filter;
  std::unique_ptr<LineLock> lock;
};

// The logger, created on the first call (thread-safe); NULL only when it cannot be created, in
// which case the next call tries again. Never destroyed. Outside Windows it is always NULL.
CxLogger* GetLogger();
