// The curl-style transport over a fake library table: what it asks of the library, how it reads
// the library's answers, and how it behaves unbound (as in the shipped setup).
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "stats/easy_curl.h"
#include "stats/easy_curl_testing.h"
#include "stats/stat_transport.h"
#include "tests/common/temp_folder_win.h"
#include "tests/common/test_files_win.h"

namespace {

// What the fake library saw.
struct FakeLibrary {
  // Every setopt call in order, refused ones included.
  std::vector<int> options;
  std::string url;
  std::vector<std::string> headerLines;
  int performCode = 0;
  int performs = 0;
  int cleanups = 0;
  int slistFrees = 0;
  int refuseOption = -1;       // setopt answers 48 for this option
  int refuseAppendAfter = -1;  // slist append fails once this many lines are in
  bool callWriteOnPerform = false;
  // Starts at a number that a five-byte write does not return, so a test can tell that the
  // callback ran.
  size_t writeAnswer = 1234;
  void* writeData = nullptr;
  size_t (*writeFn)(const char*, size_t, size_t, void*) = nullptr;
};
// Global because the library's entry points are plain function pointers with nowhere to carry a
// test's state. SetUp replaces it before each test.
FakeLibrary lib;
std::vector<std::wstring> logLines;

// Only its address is used, as a non-null library handle.
int fakeHandle;

}  // namespace

// The fake library's own header list.
struct CurlSlist {
  std::vector<std::string> lines;
};

namespace {

void* FakeInit() { return &fakeHandle; }
void FakeCleanup(void*) { ++lib.cleanups; }
// Calls the write callback from inside perform, as the real library does, but only when a test
// asks for it.
int FakePerform(void*) {
  ++lib.performs;
  if (lib.callWriteOnPerform && lib.writeFn) {
    static const char body[] = "hello";
    // One times five bytes: the terminator of body is left out.
    lib.writeAnswer = lib.writeFn(body, 1, 5, lib.writeData);
  }
  return lib.performCode;
}
// Reads the one variadic argument with the type that belongs to the option, since a wrong type in
// va_arg is undefined behaviour. For other options the argument stays unread and only the number
// is recorded.
int FakeSetopt(void*, int option, va_list value) {
  lib.options.push_back(option);
  if (option == curlcodes::kOptUrl) lib.url = va_arg(value, const char*);
  if (option == curlcodes::kOptWriteFunction)
    lib.writeFn = va_arg(value, size_t(*)(const char*, size_t, size_t, void*));
  if (option == curlcodes::kOptWriteData) lib.writeData = va_arg(value, void*);
  if (option == curlcodes::kOptHttpHeader) {
    auto* list = static_cast<CurlSlist*>(va_arg(value, void*));
    // The lines are copied because the list itself is freed through FakeFreeAll, before the tests
    // look at them.
    lib.headerLines = list ? list->lines : std::vector<std::string>();
  }
  return option == lib.refuseOption ? 48 : 0;
}
// A null list starts a new one. On refusal it returns null and leaves the old list intact and
// owned by the caller, as curl_slist_append does. With a limit of 1, the first line goes in and
// the second is refused.
CurlSlist* FakeAppend(CurlSlist* list, const char* line) {
  size_t have = list ? list->lines.size() : 0;
  if (lib.refuseAppendAfter >= 0 && have >= static_cast<size_t>(lib.refuseAppendAfter)) return nullptr;
  if (!list) list = new CurlSlist();
  list->lines.push_back(line);
  return list;
}
void FakeFreeAll(CurlSlist* list) {
  ++lib.slistFrees;
  delete list;
}

// Tests start with the library unbound and call Bind when they need it. The table and the log sink
// outlive a single test, so TearDown resets both.
class EasyCurlTest : public testing::Test {
 protected:
  void SetUp() override {
    lib = FakeLibrary();
    logLines.clear();
    SetEasyCurlLogSinkForTesting([](const std::wstring& line) { logLines.push_back(line); });
  }
  void TearDown() override {
    GetCurlApi().UnbindForTesting();
    SetEasyCurlLogSinkForTesting(nullptr);
  }
  void Bind() {
    CurlEntryPoints entries;
    entries.easyInit = FakeInit;
    entries.easyCleanup = FakeCleanup;
    entries.easyPerform = FakePerform;
    entries.easySetoptV = FakeSetopt;
    entries.slistAppend = FakeAppend;
    entries.slistFreeAll = FakeFreeAll;
    GetCurlApi().Bind(entries, nullptr);
  }
};

TEST_F(EasyCurlTest, UnboundTransportFailsWithOneLogLine) {
  // With no library bound the request fails as if the library had answered 2, its code for a
  // failed initialisation.
  EXPECT_FALSE(SendStatUrlEasyCurl(L"https://h/guard/instcomp.htm?status=3&error=0"));
  EXPECT_EQ(logLines, std::vector<std::wstring>{L"Curl_easy_perform return 2"});
  CEasyCurl curl;
  EXPECT_FALSE(curl.HasHandle());
  EXPECT_FALSE(curl.AddHeader(L"A: b"));
  EXPECT_EQ(curl.SetUrl(L"https://h/"), curlcodes::kFailedInit);
}

TEST_F(EasyCurlTest, StatisticsRequestSetsItsOptionsInOrder) {
  Bind();
  EXPECT_TRUE(SendStatUrlEasyCurl(L"https://h/guard/instcomp.htm?pid=\u4e2d&status=3&error=0"));
  const std::vector<int> expected = {
      curlcodes::kOptConnectTimeoutMs, curlcodes::kOptTimeoutMs,  curlcodes::kOptUrl,
      curlcodes::kOptWriteFunction,    curlcodes::kOptWriteData,  curlcodes::kOptHeaderFunction,
      curlcodes::kOptHeaderData,       curlcodes::kOptNoProgress, curlcodes::kOptProgressFunction,
      curlcodes::kOptProgressData,     curlcodes::kOptHttpHeader, curlcodes::kOptFollowLocation,
  };
  // Compares the whole sequence, so an option that is added, dropped or moved fails here.
  EXPECT_EQ(lib.options, expected);
  EXPECT_EQ(lib.url, "https://h/guard/instcomp.htm?pid=\xE4\xB8\xAD&status=3&error=0");
  EXPECT_EQ(lib.headerLines, std::vector<std::string>{"Content-Type: application/x-www-form-urlencoded"});
  EXPECT_EQ(lib.performs, 1);
  EXPECT_EQ(lib.cleanups, 1);
  // One request releases its handle and its header list exactly once.
  EXPECT_EQ(lib.slistFrees, 1);
  EXPECT_TRUE(logLines.empty());
}

TEST_F(EasyCurlTest, LibraryCodesDecideTheOutcome) {
  Bind();
  struct Case {
    int code;
    bool delivered;
    size_t logged;
  };
  // 18 (partial file) and 42 (stopped by a callback) still count as delivered, though they are
  // logged. 7 (no connection) and 28 (timeout) are failures. Only 0 leaves the log empty.
  const Case cases[] = {{0, true, 0}, {18, true, 1}, {42, true, 1}, {7, false, 1}, {28, false, 1}};
  for (const Case& c : cases) {
    lib.performCode = c.code;
    logLines.clear();
    EXPECT_EQ(SendStatUrlEasyCurl(L"https://h/"), c.delivered) << c.code;
    // Asserted, because the next line reads the first log entry.
    ASSERT_EQ(logLines.size(), c.logged) << c.code;
    if (c.logged) EXPECT_EQ(logLines[0], L"Curl_easy_perform return " + std::to_wstring(c.code));
  }
}

TEST_F(EasyCurlTest, SecondPerformDoesNothing) {
  Bind();
  CEasyCurl curl;
  EXPECT_EQ(curl.Perform(L"", true), 0);
  // The library would now answer 7, so a second 0 together with a single perform shows that the
  // library was not asked again.
  lib.performCode = 7;
  EXPECT_EQ(curl.Perform(L"", true), 0);
  EXPECT_EQ(lib.performs, 1);
}

TEST_F(EasyCurlTest, RefusedOptionEndsThePerformWithItsCode) {
  Bind();
  lib.refuseOption = curlcodes::kOptHeaderFunction;
  {
    CEasyCurl curl;
    EXPECT_EQ(curl.Perform(L"", true), 48);
    // The handle is released as soon as the option is refused, while the object is still alive;
    // the inner scope lets the test see this before the destructor runs.
    EXPECT_FALSE(curl.HasHandle());
    EXPECT_EQ(lib.cleanups, 1);
  }
  EXPECT_EQ(lib.performs, 0);
}

TEST_F(EasyCurlTest, HeaderThatCannotBeAppendedKeepsTheEarlierLines) {
  Bind();
  lib.refuseAppendAfter = 1;
  CEasyCurl curl;
  EXPECT_TRUE(curl.AddHeader(L"A: 1"));
  EXPECT_FALSE(curl.AddHeader(L"B: 2"));
  curl.Perform(L"", true);
  // The failed append returned null. Had that replaced the stored list, "A: 1" would be lost as
  // well.
  EXPECT_EQ(lib.headerLines, std::vector<std::string>{"A: 1"});
}

TEST_F(EasyCurlTest, WriteCallbackStoresTheBodyOrEndsTheTransfer) {
  Bind();
  CEasyCurl curl;
  const char data[] = "abcdef";
  EXPECT_EQ(CEasyCurl::OnWriteData(data, 0, 6, &curl), 0u);
  EXPECT_EQ(CEasyCurl::OnWriteData(data, 6, 0, &curl), 0u);
  // Size times count gives the bytes: 2 * 3 stores "abcdef", and the next call appends "ab".
  EXPECT_EQ(CEasyCurl::OnWriteData(data, 2, 3, &curl), 6u);
  EXPECT_EQ(CEasyCurl::OnWriteData(data, 1, 2, &curl), 2u);
  EXPECT_EQ(std::string(curl.BodyBytes().begin(), curl.BodyBytes().end()), "abcdefab");
  // A size that cannot be stored answers a count the library reads as a write error, never its
  // pause value.
  EXPECT_EQ(CEasyCurl::OnWriteData(data, SIZE_MAX / 2, 3, &curl), CEasyCurl::kWriteFailed);
  EXPECT_NE(CEasyCurl::kWriteFailed, static_cast<size_t>(0x10000001));
  EXPECT_EQ(CEasyCurl::OnHeaderData("HTTP/1.1 200\r\n", 1, 14, &curl), 14u);
  EXPECT_EQ(curl.HeaderBytes().size(), 14u);
}

TEST_F(EasyCurlTest, BodyGoesToTheOutputFileWhenOneIsGiven) {
  Bind();
  test_support::TempFolder dir(L"easy-curl");
  const std::wstring path = dir / L"body.txt";
  lib.callWriteOnPerform = true;
  {
    // The scope destroys the object before the file is read back.
    CEasyCurl curl;
    EXPECT_EQ(curl.Perform(path, true), 0);
    EXPECT_EQ(lib.writeAnswer, 5u);
    EXPECT_TRUE(curl.BodyBytes().empty());
  }
  EXPECT_EQ(test_support::ReadFileBytesOrFail(path), "hello");

  CEasyCurl noFile;
  // The folder does not exist, so Perform answers -1 before reaching the library: the count stays
  // at the one perform from above.
  EXPECT_EQ(noFile.Perform(L"Z:\\no\\such\\folder\\x.txt", true), -1);
  EXPECT_EQ(lib.performs, 1);
}

TEST_F(EasyCurlTest, ProgressCallbackStoresCountsAndStopsWhenAsked) {
  CEasyCurl curl;
  // The arguments are download total, download so far, upload total and upload so far.
  // SetUploadProgress chooses which pair is stored.
  EXPECT_EQ(CEasyCurl::OnProgress(&curl, 100, 40, 7, 3), 0);
  EXPECT_EQ(curl.Total(), 100u);
  EXPECT_EQ(curl.Current(), 40u);
  curl.SetUploadProgress(true);
  EXPECT_EQ(CEasyCurl::OnProgress(&curl, 100, 40, 7, 3), 0);
  EXPECT_EQ(curl.Total(), 7u);
  EXPECT_EQ(curl.Current(), 3u);
  curl.SetUploadProgress(false);
  // 18446744073709549568 is 2^64 - 2048, the largest double below 2^64, and the other number is
  // 2^63. Neither fits a signed 64-bit integer, so the conversion has to go straight to unsigned.
  EXPECT_EQ(CEasyCurl::OnProgress(&curl, 18446744073709549568.0, 9223372036854775808.0, 0, 0), 0);
  EXPECT_EQ(curl.Total(), 18446744073709549568ull);
  EXPECT_EQ(curl.Current(), 9223372036854775808ull);
  int observed = 0;
  curl.SetProgressObserver([](CEasyCurl*, void* user) { ++*static_cast<int*>(user); }, &observed);
  curl.SetCancel(true);
  // A cancel ends the transfer with 90, but the observer is still called for that report.
  EXPECT_EQ(CEasyCurl::OnProgress(&curl, 1, 0, 0, 0), 90);
  EXPECT_EQ(observed, 1);
  curl.SetStopOnFirstData(true);
  // With no bytes received yet the stop on first data does not apply, so the cancel still answers
  // 90. Once one byte has arrived, -1 wins over the cancel.
  EXPECT_EQ(CEasyCurl::OnProgress(&curl, 1, 0, 0, 0), 90);
  EXPECT_EQ(CEasyCurl::OnProgress(&curl, 1, 1, 0, 0), -1);
}

// Has the signature that _beginthreadex requires.
unsigned __stdcall TakeTable(void* out) {
  *static_cast<CurlApi**>(out) = &GetCurlApi();
  return 0;
}

TEST_F(EasyCurlTest, ConcurrentFirstCallsShareOneTable) {
  CurlApi* seen[4] = {};
  HANDLE threads[4];
  for (int i = 0; i < 4; ++i)
    threads[i] = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, TakeTable, &seen[i], 0, nullptr));
  // Each thread fills its own slot, and the slots are read only after all four have ended.
  WaitForMultipleObjects(4, threads, TRUE, INFINITE);
  for (int i = 0; i < 4; ++i) {
    CloseHandle(threads[i]);
    EXPECT_EQ(seen[i], &GetCurlApi());
  }
}

}  // namespace
