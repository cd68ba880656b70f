// The stand-in for the product's programs (engine_recorder.exe, built beside the tests): every start
// appends its command line to "<its path>.started.txt"; with --stay=MS it keeps running that long.
// These read back what it recorded.
#pragma once

#include <windows.h>

#include <string>
#include <vector>

namespace test_support {

// The stand-in as built beside the test program.
std::wstring RecorderExe();

// A copy of the stand-in at path `as`, its missing folders made first; a test failure when it cannot.
void InstallRecorder(const std::wstring& as);

// The command lines the stand-in at exe recorded, one per start, in order.
std::vector<std::wstring> RecordedStarts(const std::wstring& exe);

// Waits (bounded) until the stand-in at exe has recorded at least count starts; the lines so far.
std::vector<std::wstring> WaitForStarts(const std::wstring& exe, size_t count, DWORD limitMs = 20000);

// The words of a command line as a program reads them.
std::vector<std::wstring> SplitCommandLine(const std::wstring& line);

}  // namespace test_support
