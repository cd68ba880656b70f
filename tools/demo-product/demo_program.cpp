// A stand-in for each of the product's programs (Ondrel.exe, OndrelTray.exe, uninst.exe): it appends
// its full command line, UTF-8, as one line to "<its file name>.started.txt" beside itself (say
// "Ondrel.exe.started.txt") and exits. "--stay=MS" keeps it running for MS milliseconds first, so that
// an install can be seen stopping it.
#include <windows.h>

#include <cwchar>

namespace {

// Long enough for any path Windows hands out, and for the longest command line.
constexpr DWORD kPathChars = 32768;
wchar_t recordPath[kPathChars + 16];
char line[3 * kPathChars + 2];

void RecordStart(const wchar_t* commandLine) {
  DWORD n = GetModuleFileNameW(nullptr, recordPath, kPathChars);
  if (n == 0 || n >= kPathChars) return;
  wcscpy(recordPath + n, L".started.txt");
  int bytes = WideCharToMultiByte(CP_UTF8, 0, commandLine, -1, line, sizeof(line) - 2, nullptr, nullptr);
  if (bytes <= 0) return;
  line[bytes - 1] = '\r';
  line[bytes] = '\n';
  // FILE_APPEND_DATA alone: every write lands at the end, even with several starts at once.
  HANDLE file = CreateFileW(recordPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, line, static_cast<DWORD>(bytes + 1), &written, nullptr);
  CloseHandle(file);
}

DWORD StayMilliseconds(const wchar_t* commandLine) {
  const wchar_t* stay = wcsstr(commandLine, L"--stay=");
  return stay ? static_cast<DWORD>(wcstoul(stay + 7, nullptr, 10)) : 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  const wchar_t* commandLine = GetCommandLineW();
  RecordStart(commandLine);
  if (DWORD ms = StayMilliseconds(commandLine)) Sleep(ms);
  return 0;
}
