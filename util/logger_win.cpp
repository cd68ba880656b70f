#include "util/logger.h"

#include <windows.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <algorithm>
#include <cstdio>
#include <initializer_list>
#include <new>

#include "util/log_format.h"
#include "util/handles_win.h"

namespace {

constexpr wchar_t kConfigFileName[] = L"..\\xLogConfig.ini";
constexpr DWORD kTextBuffer = 260;
constexpr DWORD kWriterLockOffset = 0xFFFFFFFE;  // with 0x7FFFFFFF above it: no log grows that far
// A writer holds the turn for one line, microseconds; a wait longer than kTurnGraceMs is a holder
// that is not one of the writers, or a stuck one. Those waits draw on kTurnBudgetMs for the whole
// process, so such a holder delays a run by about a second at most.
constexpr DWORD kTurnGraceMs = 100;
constexpr DWORD kTurnBudgetMs = 1000;

}  // namespace

struct CxLogger::LineLock {
  CriticalSection section;
  DWORD turnBudgetMs = kTurnBudgetMs;  // what is left of it; guarded by section
};

namespace {

// The full form of a path; empty when it does not fit MAX_PATH.
std::wstring FullPath(const std::wstring& path) {
  wchar_t full[MAX_PATH] = {};
  const DWORD n = GetFullPathNameW(path.c_str(), MAX_PATH, full, nullptr);
  return n == 0 || n >= MAX_PATH ? std::wstring() : std::wstring(full, n);
}

// The log folder "<appData>\<name>\Logs" as a full path. A name whose full path does not lie below
// appData is refused for the executable's name; empty when the path does not fit MAX_PATH.
std::wstring LogFolder(const std::wstring& appData, const std::wstring& name, const std::wstring& exeName) {
  const std::wstring root = FullPath(appData);
  if (root.empty()) return std::wstring();
  for (const std::wstring& candidate : {name, exeName}) {
    const std::wstring folder = FullPath(JoinLogFolder(appData, candidate));
    if (folder.empty() || LiesBelowFolder(root, folder)) return folder;
  }
  return std::wstring();
}

// The log file: appended by every process that has it open, never truncated.
HANDLE OpenLogFile(const wchar_t* exeName, const std::wstring& logDirName) {
  wchar_t appData[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, appData) != S_OK)
    return INVALID_HANDLE_VALUE;
  // A plain join: PathAppendW canonicalizes, and climbs on names such as "..x".
  const std::wstring folder = LogFolder(appData, logDirName, exeName);
  const std::wstring path = folder + L"\\" + LogFileName(exeName);
  if (folder.empty() || path.size() >= MAX_PATH) return INVALID_HANDLE_VALUE;
  SHCreateDirectoryExW(nullptr, folder.c_str(), nullptr);
  // FILE_APPEND_DATA without FILE_WRITE_DATA: every write lands at the current end of the file.
  // FILE_READ_DATA only lets the writers lock the file (see LogV).
  return CreateFileW(path.c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

CxLogger::CxLogger() {
  lock.reset(new LineLock);
  if (!lock->section.initialized()) throw std::bad_alloc();

  wchar_t exePath[MAX_PATH] = {};
  const DWORD n = GetModuleFileNameW(nullptr, exePath, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return;  // no usable path: no configuration, nothing is logged
  const wchar_t* exeName = PathFindFileNameW(exePath);
  wchar_t configPath[MAX_PATH] = {};
  if (!PathCombineW(configPath, exePath, kConfigFileName)) return;

  const int exeFlags = static_cast<int>(GetPrivateProfileIntW(exeName, L"log", 0, configPath));
  const int flags = static_cast<int>(GetPrivateProfileIntW(L"*", L"log", exeFlags, configPath));
  wchar_t text[kTextBuffer] = {};
  GetPrivateProfileStringW(exeName, L"filter", L"", text, kTextBuffer, configPath);
  filter = text;
  wchar_t logDirName[kTextBuffer] = {};
  GetPrivateProfileStringW(exeName, L"LogDirName", exeName, logDirName, kTextBuffer, configPath);

  file = nullptr;
  toFile = flags & LOG_TO_FILE;
  toDebugger = flags & LOG_TO_DEBUGGER;
  if (!toFile) return;
  // The setup runs elevated: a planted configuration must not move its log out of the folder.
  file = OpenLogFile(exeName, ChooseLogDirName(logDirName, exeName));
  if (file == INVALID_HANDLE_VALUE) toFile = 0;
}

CxLogger::~CxLogger() {
  if (toFile) CloseNow<FileHandleTraits>(file);
}

void CxLogger::Log(const wchar_t* tag, const wchar_t* format, ...) {
  if (!toDebugger && !toFile) return;
  va_list args;
  va_start(args, format);
  LogV(tag, format, args);
  va_end(args);
}

void CxLogger::LogV(const wchar_t* tag, const wchar_t* format, va_list args) {
  if (!toDebugger && !toFile) return;
  ScopedCriticalSection held(lock->section);
  if (LogTagPasses(filter, tag)) {
    wchar_t message[kLogMessageMax + 2];
    FormatLogMessage(message, format, args);
    SYSTEMTIME now;
    GetLocalTime(&now);
    wchar_t stamp[128];
    _snwprintf(stamp, 127, L"%04u-%02u-%02u %02u:%02u:%02u", now.wYear, now.wMonth, now.wDay, now.wHour,
               now.wMinute, now.wSecond);
    stamp[127] = L'\0';
    const std::wstring line = BuildLogLine(stamp, tag, message);
    if (toDebugger) OutputDebugStringW(line.c_str());
    if (toFile && file && file != INVALID_HANDLE_VALUE) {
      // Windows appends each write whole, but Wine finds the end and writes in two steps, so two
      // processes logging at once could overwrite each other's lines there. A lock on one byte far
      // past any log's end makes the writers of every process take turns. Without the turn (not
      // had in time, or refused) the line is still written; a refused write loses the line.
      const DWORD start = GetTickCount();
      ScopedFileLock turn(file, kWriterLockOffset, 0x7FFFFFFF, lock->turnBudgetMs);
      const DWORD waited = GetTickCount() - start;
      if (!turn.locked() || waited > kTurnGraceMs) lock->turnBudgetMs -= std::min(waited, lock->turnBudgetMs);
      DWORD written = 0;
      WriteFile(file, line.data(), static_cast<DWORD>(line.size() * sizeof(wchar_t)), &written, nullptr);
    }
  }
}

namespace {

CxLogger* volatile g_logger = nullptr;
volatile LONG g_loggerState = 0;  // 0 none, 1 being created, 2 ready

}  // namespace

CxLogger* GetLogger() {
  if (g_loggerState == 2) return g_logger;  // the common case: a plain read, no locked operation
  for (;;) {
    const LONG state = InterlockedCompareExchange(&g_loggerState, 1, 0);
    if (state == 2) return g_logger;
    if (state == 1) {  // another thread is creating it
      Sleep(0);
      continue;
    }
    // This thread won the creation.
    CxLogger* logger = nullptr;
    try {
      logger = new CxLogger();
    } catch (...) {
      logger = nullptr;
    }
    if (!logger) {
      InterlockedExchange(&g_loggerState, 0);
      return nullptr;
    }
    g_logger = logger;
    MemoryBarrier();
    InterlockedExchange(&g_loggerState, 2);
    return logger;
  }
}
