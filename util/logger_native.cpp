// Outside Windows there is no log: platform-neutral code that logs still links and runs.
#ifndef _WIN32

#include "util/logger.h"

struct CxLogger::LineLock {};

CxLogger::CxLogger() = default;
CxLogger::~CxLogger() = default;
void CxLogger::Log(const wchar_t*, const wchar_t*, ...) {}
void CxLogger::LogV(const wchar_t*, const wchar_t*, va_list) {}
CxLogger* GetLogger() { return nullptr; }

#endif
