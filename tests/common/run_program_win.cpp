#include "tests/common/run_program_win.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/common/utf8_text_win.h"

namespace test_support {
namespace {

// Waits until process ends or limitMs pass; true when it ended.
bool WaitForEnd(HANDLE process, DWORD limitMs, const std::function<void()>& whileWaiting) {
  if (!whileWaiting) return WaitForSingleObject(process, limitMs) == WAIT_OBJECT_0;
  const DWORD start = GetTickCount();
  for (;;) {
    // Woken by messages too, so that the caller's queue is drained while they come in.
    const DWORD r = MsgWaitForMultipleObjects(1, &process, FALSE, 500, QS_ALLINPUT);
    whileWaiting();
    if (r == WAIT_OBJECT_0) return true;
    if (GetTickCount() - start >= limitMs) return false;
  }
}

// The exit code; a program (named `exe` in the failure, when known) that does not end is ended.
DWORD ExitCodeOrEnd(HANDLE process, DWORD limitMs, const std::function<void()>& whileWaiting,
                    const std::wstring& exe) {
  DWORD code = kNoExitCode;
  if (WaitForEnd(process, limitMs, whileWaiting)) {
    GetExitCodeProcess(process, &code);
  } else {
    ADD_FAILURE() << (exe.empty() ? "the program" : Narrow(exe)) << " did not end within " << limitMs
                  << " ms";
    TerminateProcess(process, kNoExitCode);
    WaitForSingleObject(process, 5000);
  }
  return code;
}

}  // namespace

HANDLE StartProgram(const std::wstring& exe, const std::wstring& args, const wchar_t* cwd) {
  const std::wstring line = L"\"" + exe + L"\" " + args;
  std::vector<wchar_t> command(line.begin(), line.end());
  command.push_back(L'\0');
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(exe.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr, cwd, &si, &pi)) {
    ADD_FAILURE() << "cannot start " << Narrow(exe) << ": error " << GetLastError();
    return nullptr;
  }
  CloseHandle(pi.hThread);
  return pi.hProcess;
}

DWORD WaitForExit(HANDLE process, DWORD limitMs) { return ExitCodeOrEnd(process, limitMs, nullptr, L""); }

DWORD RunToExit(const std::wstring& exe, const std::wstring& args, const RunOptions& options) {
  HANDLE process = StartProgram(exe, args, options.cwd);
  if (!process) return kNoExitCode;
  const DWORD code = ExitCodeOrEnd(process, options.limitMs, options.whileWaiting, exe);
  CloseHandle(process);
  return code;
}

}  // namespace test_support
