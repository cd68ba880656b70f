/*
 * Puts copies of a recorder program at chosen paths and reads back the command lines it logged, so
 * that a test can install one, cause starts, wait for them and compare the words.
 */
#include "tests/common/engine_recorder_win.h"

#include <shellapi.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "tests/common/test_files_win.h"
#include "tests/common/utf8_text_win.h"

namespace test_support {

std::wstring RecorderExe() { return BesideTest(L"engine_recorder.exe"); }

void InstallRecorder(const std::wstring& as) {
  SHCreateDirectoryExW(nullptr, as.substr(0, as.find_last_of(L'\\')).c_str(), nullptr);
  ASSERT_TRUE(CopyFileW(RecorderExe().c_str(), as.c_str(), FALSE))
      << "copy to " << Narrow(as) << " error " << GetLastError();
}

std::vector<std::wstring> RecordedStarts(const std::wstring& exe) {
  const std::string bytes = ReadFileBytes(exe + L".started.txt");
  std::vector<std::wstring> lines;
  size_t start = 0;
  // A line counts once its CR LF is there, so one still being written is left for a later read.
  for (size_t end; (end = bytes.find("\r\n", start)) != std::string::npos; start = end + 2)
    lines.push_back(Widen(bytes.substr(start, end - start)));
  return lines;
}

std::vector<std::wstring> WaitForStarts(const std::wstring& exe, size_t count, DWORD limitMs) {
  // The log is read before the limit is checked: a limit of 100 gives reads at 0, 50 and 100 ms of
  // sleep.
  for (DWORD waited = 0;; waited += 50) {
    std::vector<std::wstring> lines = RecordedStarts(exe);
    if (lines.size() >= count || waited >= limitMs) return lines;
    Sleep(50);
  }
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& line) {
  int argc = 0;
  LPWSTR* argv = CommandLineToArgvW(line.c_str(), &argc);
  std::vector<std::wstring> words;
  for (int i = 0; argv && i < argc; ++i) words.push_back(argv[i]);
  // The array and its strings are one allocation, so a single LocalFree releases both.
  if (argv) LocalFree(argv);
  return words;
}

}  // namespace test_support
