// The engine's log lines, under its tag "Ondrel - SetupHelper" (or another tag for runUnzip).
#pragma once

// printf-style; %ls for wide strings, %d for numbers.
void logEngine(const wchar_t* format, ...);
void logEngineTagged(const wchar_t* tag, const wchar_t* format, ...);
