// Starting the programs a test runs (the built setup, stand-ins, probes) and waiting for their end.
#pragma once

#include <windows.h>

#include <functional>
#include <string>

namespace test_support {

// Starts `"exe" args` (in the folder cwd, when given) and answers its process handle, which the
// caller closes; null after a test failure when it could not start.
HANDLE StartProgram(const std::wstring& exe, const std::wstring& args, const wchar_t* cwd = nullptr);

// What RunToExit and WaitForExit answer for a program that could not start or did not end in time.
constexpr DWORD kNoExitCode = 0xFFFFFFFF;

// Waits for the end of a started program and answers its exit code. A hang guard: a program still
// running after limitMs is ended, the test fails and the answer is kNoExitCode. The caller still
// closes the handle.
DWORD WaitForExit(HANDLE process, DWORD limitMs = 120000);

struct RunOptions {
  const wchar_t* cwd = nullptr;  // the program's current folder; null: this process's
  // A hang guard: a program still running then is ended, and the test fails.
  DWORD limitMs = 120000;
  // Called about every half second while waiting, and once after the end: a test that must keep its
  // own window's queue drained while the program posts to it does that here.
  std::function<void()> whileWaiting;
};

// Starts `"exe" args`, waits for its end and answers its exit code, or kNoExitCode.
DWORD RunToExit(const std::wstring& exe, const std::wstring& args, const RunOptions& options = RunOptions());

}  // namespace test_support
