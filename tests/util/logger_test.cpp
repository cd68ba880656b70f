// CxLogger end to end: each case copies the probe program under its own name into a folder with
// its own "xLogConfig.ini", lets it log, and reads the file under the roaming application data.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

#include "tests/common/run_program_win.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"
#include "tests/common/utf8_text_win.h"
#include "util/handles_win.h"

namespace {

using namespace test_support;

// Judges a separate logging program by what it leaves behind: the two flags it reports, the lines
// in its log file and the debug strings it sends. A test builds a LogProbe from a program name and
// configuration text, runs it one or more times, then passes the log file to Lines and each line
// to Body, which drops the time stamp so that the rest can be compared exactly. The log folders
// lie outside the probe's temporary folder, so LogFolder and LogFile also note each path they hand
// out for removal when the probe is destroyed.
std::wstring AppData() {
  wchar_t path[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path);
  return path;
}

// One logging program: <temp>\<name>.exe with an optional configuration beside it.
class LogProbe {
 public:
  // The copy's file name matters: it selects the configuration section, the default log folder and
  // the log file name. An empty config writes no file at all, which is how the unconfigured cases
  // are made.
  LogProbe(const std::wstring& name, const std::string& config) : name_(name + L".exe") {
    exe_ = dir_ / name_;
    EXPECT_TRUE(CopyFileW(BesideTest(L"util_probe.exe").c_str(), exe_.c_str(), FALSE));
    if (!config.empty()) {
      EXPECT_TRUE(WriteFileBytes(dir_ / L"xLogConfig.ini", config));
    }
  }
  ~LogProbe() {
    for (const std::wstring& folder : logFolders_) RemoveTree(folder);
  }

  // Runs the probe; returns what it says about its logger ("toFile|toDebugger" or "none").
  std::string Run(int count, const std::wstring& tag, size_t messageLength) {
    const std::wstring out = dir_ / L"probe.txt";
    // The output path and the tag are quoted because tags such as "Ondrel - SetupHelper" contain
    // blanks and would otherwise split into several arguments.
    EXPECT_EQ(RunToExit(exe_, L"log \"" + out + L"\" " + std::to_wstring(count) + L" \"" + tag + L"\" " +
                                  std::to_wstring(messageLength)),
              0u);
    const std::string raw = ReadFileBytes(out);
    std::string text;
    // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII answer: 31 00 7C 00 30
    // 00 becomes "1|0".
    for (size_t i = 0; i < raw.size(); i += 2) text += raw[i];
    return text;
  }

  // Runs the probe under this process as its debugger and returns the debug strings it printed.
  std::vector<std::string> RunDebugged(int count, const std::wstring& tag) {
    std::vector<std::string> printed;
    std::wstring line = L"\"" + exe_ + L"\" log \"" + (dir_ / L"p.txt") + L"\" " + std::to_wstring(count) +
                        L" \"" + tag + L"\" 4";
    // CreateProcessW may write into its command line, so it gets a mutable, terminated copy and
    // not the string itself.
    std::vector<wchar_t> buffer(line.begin(), line.end());
    buffer.push_back(0);
    STARTUPINFOW si = {sizeof(si)};
    PROCESS_INFORMATION pi = {};
    // This makes the calling thread the debugger, and the same thread has to fetch the events
    // below. Processes that the probe might start are not debugged.
    if (!CreateProcessW(exe_.c_str(), buffer.data(), nullptr, nullptr, FALSE, DEBUG_ONLY_THIS_PROCESS,
                        nullptr, nullptr, &si, &pi))
      return printed;
    for (bool running = true; running;) {
      DEBUG_EVENT event = {};
      // Thirty seconds without an event end the loop; the strings gathered so far are still
      // returned.
      if (!WaitForDebugEvent(&event, 30000)) break;
      if (event.dwDebugEventCode == OUTPUT_DEBUG_STRING_EVENT) {
        const OUTPUT_DEBUG_STRING_INFO& info = event.u.DebugString;
        // The reported length counts characters, so a Unicode string needs twice as many bytes.
        const size_t unit = info.fUnicode ? 2 : 1;
        std::vector<char> raw(size_t(info.nDebugStringLength) * unit);
        SIZE_T got = 0;
        ReadProcessMemory(pi.hProcess, info.lpDebugStringData, raw.data(), raw.size(), &got);
        std::string text;
        // Takes the first byte of each character and stops at the terminator. A failed memory read
        // leaves got at 0 and gives an empty text.
        for (size_t i = 0; i + unit <= got; i += unit) {
          if (raw[i] == 0) break;
          text += raw[i];
        }
        printed.push_back(text);
      } else if (event.dwDebugEventCode == LOAD_DLL_DEBUG_EVENT) {
        // The debugger receives an open file handle with each loaded DLL and has to close it, or
        // the handles pile up in the test process.
        CloseHandle(event.u.LoadDll.hFile);
      } else if (event.dwDebugEventCode == CREATE_PROCESS_DEBUG_EVENT) {
        CloseHandle(event.u.CreateProcessInfo.hFile);
      } else if (event.dwDebugEventCode == EXIT_PROCESS_DEBUG_EVENT) {
        running = false;
      }
      // The system raises a breakpoint when a debugged process starts, and that one must be
      // swallowed. Other exceptions go back to the probe so that its own handlers can run.
      const DWORD status = event.dwDebugEventCode == EXCEPTION_DEBUG_EVENT &&
                                   event.u.Exception.ExceptionRecord.ExceptionCode != EXCEPTION_BREAKPOINT
                               ? DBG_EXCEPTION_NOT_HANDLED
                               : DBG_CONTINUE;
      // The probe stays suspended until its event is continued, so this runs for every kind of
      // event, the exit event included.
      ContinueDebugEvent(event.dwProcessId, event.dwThreadId, status);
    }
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return printed;
  }

  // Starts the probe so that it writes once the semaphore ready is released and the event go set.
  HANDLE StartTogether(int count, const std::wstring& tag, size_t messageLength, const std::wstring& ready,
                       const std::wstring& go) {
    return StartProgram(exe_, L"logtogether \"" + (dir_ / (tag + L".txt")) + L"\" " + std::to_wstring(count) +
                                  L" \"" + tag + L"\" " + std::to_wstring(messageLength) + L" " + ready +
                                  L" " + go);
  }

  // Starts the probe without waiting.
  HANDLE Start(int count, const std::wstring& tag) {
    // The caller owns the returned handle: it waits on it and closes it.
    return StartProgram(
        exe_, L"log \"" + (dir_ / L"p.txt") + L"\" " + std::to_wstring(count) + L" \"" + tag + L"\" 10");
  }

  // The log folder for a LogDirName (empty: the default, the executable's name); removed later.
  std::wstring LogFolder(const std::wstring& logDirName = L"") {
    const std::wstring folder = AppData() + L"\\" + (logDirName.empty() ? name_ : logDirName);
    logFolders_.push_back(folder);
    return folder;
  }
  // LogDirName replaces only the folder. With the name "x" and LogDirName "x-dir" the file is
  // x-dir\Logs\x.exe.log under the application data.
  std::wstring LogFile(const std::wstring& logDirName = L"") {
    return LogFolder(logDirName) + L"\\Logs\\" + name_ + L".log";
  }
  const std::wstring& exeName() const { return name_; }

 private:
  TempFolder dir_{L"util"};
  std::wstring name_;
  std::wstring exe_;
  std::vector<std::wstring> logFolders_;
};

// The log's UTF-16 text split into lines (each without its CR LF); incomplete tails are kept.
std::vector<std::wstring> Lines(const std::wstring& file, bool* bom = nullptr) {
  const std::string bytes = ReadFileBytes(file);
  std::wstring text(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / 2);
  // Searches the whole text and not only its start, so a mark added by a later run in the middle
  // of the file is found too.
  if (bom) *bom = text.find(L'\uFEFF') != std::wstring::npos;
  std::vector<std::wstring> lines;
  size_t start = 0;
  for (size_t end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2)
    lines.push_back(text.substr(start, end - start));
  // A tail without CR LF counts as a line of its own, so a half-written record changes the line
  // count that the tests check.
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// "<19-character stamp> [tag] message"
std::wstring Body(const std::wstring& line) { return line.size() > 20 ? line.substr(20) : L""; }

// The process id keeps test runs that overlap from sharing a folder under the application data.
std::wstring Unique(const wchar_t* what) {
  return std::wstring(L"ulog-") + what + L"-" + std::to_wstring(GetCurrentProcessId());
}

TEST(Logger, WithoutConfigurationNothingIsWritten) {
  LogProbe probe(Unique(L"none"), "");
  EXPECT_EQ(probe.Run(3, L"Ondrel - SetupHelper", 10), "0|0");
  EXPECT_FALSE(PathExists(probe.LogFolder()));
}

// The star section asks for log=2 and the program's own section for log=1; both runs answer "1|0",
// as log=2 does elsewhere. The second run must add its line after the first two and must not start
// the file again.
TEST(Logger, StarSectionWinsAndLinesAppendAcrossRuns) {
  const std::wstring name = Unique(L"star");
  LogProbe probe(name, "[*]\r\nlog=2\r\n[" + Narrow(name) + ".exe]\r\nlog=1\r\n");
  EXPECT_EQ(probe.Run(2, L"Ondrel - SetupHelper", 3), "1|0");
  EXPECT_EQ(probe.Run(1, L"Ondrel - runUnzip", 3), "1|0");
  // Starts as true so that the check below passes only if Lines really cleared it.
  bool bom = true;
  const std::vector<std::wstring> lines = Lines(probe.LogFile(), &bom);
  EXPECT_FALSE(bom);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(Body(lines[0]), L"[Ondrel - SetupHelper] 0 mmm");
  EXPECT_EQ(Body(lines[1]), L"[Ondrel - SetupHelper] 1 mmm");
  EXPECT_EQ(Body(lines[2]), L"[Ondrel - runUnzip] 0 mmm");
  // "2026-12-18 19:40:00 " : date, blank, time.
  ASSERT_GE(lines[0].size(), 20u);
  EXPECT_EQ(lines[0][4], L'-');
  EXPECT_EQ(lines[0][10], L' ');
  EXPECT_EQ(lines[0][13], L':');
  EXPECT_EQ(lines[0][19], L' ');
}

// The filter is split at commas only, so a tag may contain blanks. The EasyCurl run in the middle
// must leave no line, while the tags listed first and last both do.
TEST(Logger, FilterKeepsOnlyListedTags) {
  const std::wstring name = Unique(L"filter");
  LogProbe probe(name,
                 "[" + Narrow(name) + ".exe]\r\nlog=3\r\nfilter=Ondrel - SetupHelper,CTavrinHttpLog\r\n");
  EXPECT_EQ(probe.Run(1, L"Ondrel - SetupHelper", 1), "1|1");
  probe.Run(1, L"EasyCurl", 1);
  probe.Run(1, L"CTavrinHttpLog", 1);
  const std::vector<std::wstring> lines = Lines(probe.LogFile());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), L"[Ondrel - SetupHelper] 0 m");
  EXPECT_EQ(Body(lines[1]), L"[CTavrinHttpLog] 0 m");
}

// Debug strings that are log lines of the probe (Wine may print others of its own).
std::vector<std::string> LogLines(const std::vector<std::string>& printed) {
  std::vector<std::string> lines;
  for (const std::string& s : printed) {
    // The size test comes first because the later ones index up to position 20. The stamp is cut
    // off so that the result can be compared as fixed text.
    if (s.size() > 20 && s[4] == '-' && s[19] == ' ' && s[20] == '[') lines.push_back(s.substr(20));
  }
  return lines;
}

// The expected strings end in CR LF, since the debugger gets the line as written, whereas Lines
// strips the ending for file checks. RunDebugged asks for messages of length 4, hence "mmmm".
TEST(Logger, DebuggerOutputFollowsTheFlagsAndTheFilter) {
  const std::wstring name = Unique(L"debug");
  LogProbe configured(name, "[" + Narrow(name) + ".exe]\r\nlog=3\r\nfilter=EasyCurl\r\n");
  EXPECT_EQ(LogLines(configured.RunDebugged(2, L"EasyCurl")),
            (std::vector<std::string>{"[EasyCurl] 0 mmmm\r\n", "[EasyCurl] 1 mmmm\r\n"}));
  EXPECT_TRUE(LogLines(configured.RunDebugged(2, L"Ondrel - SetupHelper")).empty());
  EXPECT_EQ(Lines(configured.LogFile()).size(), 2u);  // the same lines went to the file

  LogProbe silent(Unique(L"nodebug"), "");
  EXPECT_TRUE(LogLines(silent.RunDebugged(2, L"EasyCurl")).empty());
}

// The limit covers the message with its "0 " prefix but not the stamp or tag: 2 + 4093 = 4095
// characters survive from the first run. The second message, 2 + 4092 = 4094, lies just under the
// limit and must stay whole.
TEST(Logger, LongMessagesAreCutAt4095Characters) {
  const std::wstring name = Unique(L"long");
  LogProbe probe(name, "[" + Narrow(name) + ".exe]\r\nlog=2\r\nLogDirName=" + Narrow(name) + "-dir\r\n");
  probe.Run(1, L"EasyCurl", 5000);  // "0 " + 5000 characters
  probe.Run(1, L"EasyCurl", 4092);  // 4094 characters in all
  const std::vector<std::wstring> lines = Lines(probe.LogFile(name + L"-dir"));
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(Body(lines[0]), L"[EasyCurl] 0 " + std::wstring(4093, L'm'));
  EXPECT_EQ(Body(lines[1]), L"[EasyCurl] 0 " + std::wstring(4092, L'm'));
  EXPECT_FALSE(PathExists(probe.LogFolder()));  // the configured folder name was used instead
}

TEST(Logger, TwoProcessesAppendWithoutOverwriting) {
  const std::wstring name = Unique(L"two");
  LogProbe probe(name, "[" + Narrow(name) + ".exe]\r\nlog=2\r\n");
  // Both are started before either is waited for, so that their writes can overlap.
  HANDLE a = probe.Start(300, L"A");
  HANDLE b = probe.Start(300, L"B");
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  WaitForSingleObject(a, 30000);
  WaitForSingleObject(b, 30000);
  CloseHandle(a);
  CloseHandle(b);
  const std::vector<std::wstring> lines = Lines(probe.LogFile());
  ASSERT_EQ(lines.size(), 600u);
  size_t fromA = 0;
  for (const std::wstring& line : lines) {
    const std::wstring body = Body(line);
    const bool isA = body.rfind(L"[A] ", 0) == 0;
    EXPECT_TRUE(isA || body.rfind(L"[B] ", 0) == 0) << Narrow(line);
    // Start asks for ten characters, so an intact line ends in a blank and ten m. A line cut short
    // or mixed with another would break this.
    EXPECT_EQ(body.substr(body.size() - 11), L" mmmmmmmmmm");
    fromA += isA;
  }
  EXPECT_EQ(fromA, 300u);
}

// Several processes, released together, each write thousands of lines into one log: every line
// arrives once and whole. Without the writers' turn, Wine's appends overwrite each other.
TEST(Logger, WritersReleasedTogetherLoseNoLine) {
  constexpr int kWriters = 4;
  constexpr int kLines = 3000;
  constexpr size_t kLength = 24;
  const std::wstring name = Unique(L"together");
  LogProbe probe(name, "[" + Narrow(name) + ".exe]\r\nlog=2\r\n");
  const std::wstring readyName = name + L"-ready";
  const std::wstring goName = name + L"-go";
  UniqueHandle ready(CreateSemaphoreW(nullptr, 0, kWriters, readyName.c_str()));
  UniqueHandle go(CreateEventW(nullptr, TRUE, FALSE, goName.c_str()));
  ASSERT_TRUE(ready);
  ASSERT_TRUE(go);
  std::vector<UniqueHandle> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.emplace_back(probe.StartTogether(kLines, L"W" + std::to_wstring(w), kLength, readyName, goName));
    ASSERT_TRUE(writers.back());
  }
  for (int w = 0; w < kWriters; ++w) ASSERT_EQ(WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0);
  SetEvent(go.get());
  for (const UniqueHandle& writer : writers) EXPECT_EQ(WaitForExit(writer.get()), 0u);

  // Each writer's lines, by number; a line that is not whole counts as torn.
  std::vector<std::vector<int>> seen(kWriters, std::vector<int>(kLines, 0));
  size_t torn = 0;
  const std::wstring tail = L" " + std::wstring(kLength, L'm');
  for (const std::wstring& line : Lines(probe.LogFile())) {
    const std::wstring body = Body(line);
    int writer = -1, number = -1, used = 0;
    const bool whole = line.size() > 20 && line[19] == L' ' &&
                       swscanf(body.c_str(), L"[W%d] %d%n", &writer, &number, &used) == 2 && writer >= 0 &&
                       writer < kWriters && number >= 0 && number < kLines && body.substr(used) == tail;
    if (whole) {
      ++seen[writer][number];
    } else {
      ++torn;
    }
  }
  size_t lost = 0, twice = 0;
  for (const std::vector<int>& lines : seen) {
    for (int count : lines) {
      lost += count == 0;
      twice += count > 1;
    }
  }
  EXPECT_EQ(lost, 0u);
  EXPECT_EQ(torn, 0u);
  EXPECT_EQ(twice, 0u);
}

// Another process holds the writers' turn, or a lock on the whole log, for the whole run: the
// logging program still ends, having waited for the turn about a second in all, not once per line.
TEST(Logger, AHolderOfTheLogCannotStallTheWriters) {
  struct Case {
    const char* what;
    DWORD offsetLow, offsetHigh, lengthLow, lengthHigh;
  } cases[] = {
      {"the writers' turn", 0xFFFFFFFE, 0x7FFFFFFF, 1, 0},
      {"the whole file", 0, 0, 0xFFFFFFFF, 0xFFFFFFFF},
  };
  constexpr int kLines = 50;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::wstring name = Unique(L"held");
    LogProbe probe(name, "[" + Narrow(name) + ".exe]\r\nlog=2\r\n");
    const std::wstring logs = probe.LogFolder() + L"\\Logs";
    ASSERT_EQ(SHCreateDirectoryExW(nullptr, logs.c_str(), nullptr), ERROR_SUCCESS);
    HANDLE log = CreateFileW(probe.LogFile().c_str(), FILE_APPEND_DATA | FILE_READ_DATA | SYNCHRONIZE,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(log, INVALID_HANDLE_VALUE);
    OVERLAPPED at = {};
    at.Offset = c.offsetLow;
    at.OffsetHigh = c.offsetHigh;
    ASSERT_TRUE(LockFileEx(log, LOCKFILE_EXCLUSIVE_LOCK, 0, c.lengthLow, c.lengthHigh, &at));

    HANDLE writer = probe.Start(kLines, L"EasyCurl");
    ASSERT_NE(writer, nullptr);
    // A wait per line, even a short one, would take far longer than this.
    const DWORD ended = WaitForSingleObject(writer, 20000);
    EXPECT_EQ(ended, WAIT_OBJECT_0) << "the writer is still waiting for the lock";
    UnlockFileEx(log, 0, c.lengthLow, c.lengthHigh, &at);
    CloseHandle(log);
    WaitForSingleObject(writer, 30000);
    CloseHandle(writer);

    // Written without the turn; a write that the lock refuses (as Windows does) loses its line.
    const std::vector<std::wstring> lines = Lines(probe.LogFile());
    if (c.lengthHigh == 0) EXPECT_EQ(lines.size(), static_cast<size_t>(kLines));
    for (const std::wstring& line : lines) {
      EXPECT_EQ(Body(line).substr(0, 11), L"[EasyCurl] ") << Narrow(line);
      EXPECT_EQ(line.substr(line.size() - 11), L" mmmmmmmmmm") << Narrow(line);
    }
  }
}

TEST(Logger, UnusableLogFolderSwitchesFileOutputOff) {
  // A folder name taken by a file, and a path too long for the folder.
  const std::wstring taken = Unique(L"taken");
  ASSERT_TRUE(WriteFileBytes(AppData() + L"\\" + taken, "x"));
  for (const std::string& dirName : {Narrow(taken), std::string(300, 'd')}) {
    const std::wstring name = Unique(L"bad");
    LogProbe probe(name, "[" + Narrow(name) + ".exe]\r\nlog=3\r\nLogDirName=" + dirName + "\r\n");
    EXPECT_EQ(probe.Run(2, L"EasyCurl", 5), "0|1") << dirName.size();
  }
  DeleteFileW((AppData() + L"\\" + taken).c_str());
}

std::wstring Parent(const std::wstring& path) { return path.substr(0, path.rfind(L'\\')); }

// A configured folder name that is not a plain name is refused for the executable's name, and the
// log stays in the roaming application data.
TEST(Logger, LogFolderNameThatIsNotPlainGivesTheExecutablesName) {
  const std::wstring appData = AppData();  // C:\users\<user>\AppData\Roaming
  struct Case {
    const char* dirName;
    std::wstring escaped;  // where a canonicalizing join would put the log folder, or empty
  } cases[] = {
      {"..x\\r", Parent(appData) + L"x"},
      {"..x\\..y\\..z", Parent(Parent(Parent(appData))) + L"z"},
      {"..a\\..b\\..c\\..d", appData.substr(0, 2) + L"\\d"},
      {".. x\\y", Parent(appData) + L" x"},
      {"a\\.\\b", L""},
      {"a.\\b", L""},
      {"a \\b", L""},
      {"a\\b?", L""},
      {"a:b", L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.dirName);
    const bool wasThere = !c.escaped.empty() && PathExists(c.escaped);
    const std::wstring name = Unique(L"plain");
    LogProbe probe(name, "[" + Narrow(name) + ".exe]\r\nlog=2\r\nLogDirName=" + c.dirName + "\r\n");
    EXPECT_EQ(probe.Run(1, L"EasyCurl", 2), "1|0");
    const std::vector<std::wstring> lines = Lines(probe.LogFile());
    EXPECT_EQ(lines.size(), 1u);
    if (!lines.empty()) EXPECT_EQ(Body(lines[0]), L"[EasyCurl] 0 mm");
    if (!c.escaped.empty() && !wasThere) {
      EXPECT_FALSE(PathExists(c.escaped)) << Narrow(c.escaped);
      RemoveTree(c.escaped);
    }
  }

  // A plain name with several components is joined as it stands.
  const std::wstring name = Unique(L"nested");
  LogProbe probe(name,
                 "[" + Narrow(name) + ".exe]\r\nlog=2\r\nLogDirName=" + Narrow(name) + "-top\\x..y\\ z\r\n");
  probe.LogFolder(name + L"-top");
  probe.Run(1, L"EasyCurl", 2);
  EXPECT_EQ(Lines(probe.LogFile(name + L"-top\\x..y\\ z")).size(), 1u);
}

}  // namespace
