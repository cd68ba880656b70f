/*
 * Starts the recorder script as a process of its own and from then on talks to it through files in
 * a folder made for that run. The script's side supplies "port", "requests.log" and "ended"; this
 * side creates "quit". Start sets the folder and the port that the other methods build on, so it
 * comes first. The free functions stand apart from that state and cover the test CA, an unused
 * port and the environment of setups started later.
 */
#include "tests/common/recorder_support.h"

#include <windows.h>
#include <wincrypt.h>
#include <winsock2.h>

#include <sstream>

#include <test_paths.h>

#include "stats/stat_transport.h"
#include "tests/common/test_files_win.h"
#include "tests/common/utf8_text_win.h"

using test_support::ReadFileBytes;
using test_support::Widen;

namespace {

const char kCaDir[] = "/tmp/ondrel-stats-test-ca";

}  // namespace

std::wstring UnixToWinePath(const std::string& unixPath) {
  // Wine's Z: drive is the Unix root, so "/tmp/a" becomes "Z:\tmp\a". Each byte becomes one wide
  // character, which fits ASCII paths only.
  std::wstring out = L"Z:";
  for (char c : unixPath) out += c == '/' ? L'\\' : static_cast<wchar_t>(c);
  return out;
}

LocalRecorder::~LocalRecorder() { Stop(); }

bool LocalRecorder::Start(const RecorderOptions& options) {
  // A folder of its own: test runs in other Wine prefixes may have the same process ids, so the
  // name is taken only once CreateDirectoryW made it.
  static LONG counter = 0;
  // The counter gives each attempt a new name. Only a name already taken is worth another try; a
  // different error ends the loop at once.
  for (int attempt = 0;; ++attempt) {
    char name[96];
    wsprintfA(name, "/tmp/ondrel-stats-rec-%lu-%lu-%ld", GetCurrentProcessId(), GetTickCount(),
              InterlockedIncrement(&counter));
    unixDir = name;
    winDir = UnixToWinePath(unixDir);
    if (CreateDirectoryW(winDir.c_str(), nullptr)) break;
    if (GetLastError() != ERROR_ALREADY_EXISTS || attempt == 100) return false;
  }

  std::string script = std::string(ONDREL_SOURCE_DIR_UNIX) + "/tests/common/recorder.py";
  std::ostringstream args;
  args << "\"" << script << "\" --dir " << unixDir << " --certs " << kCaDir << " --mode " << options.mode
       << " --guard-status " << options.guardStatus << " --port " << options.port << " --lifetime "
       << options.lifetimeSeconds;
  // CreateProcessW may write into its command line, so it gets a modifiable string of its own.
  std::wstring commandLine = Widen(args.str());
  std::wstring program = UnixToWinePath(script);
  STARTUPINFOW si = {};
  si.cb = sizeof(si);
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si,
                      &pi))
    return false;
  // Closing the handles does not end the process; Stop reaches it through the folder instead.
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);

  // Waits about 20 seconds at most (400 times 50 ms). A missing port file and an empty one both
  // read as empty text, meaning not ready yet.
  for (int i = 0; i < 400; ++i) {
    std::string text = ReadFileBytes(winDir + L"\\port");
    if (!text.empty()) {
      port = atoi(text.c_str());
      return port > 0;
    }
    Sleep(50);
  }
  return false;
}

std::wstring LocalRecorder::HostAndPort() const { return L"127.0.0.1:" + std::to_wstring(port); }
std::wstring LocalRecorder::BaseUrl() const { return L"https://" + HostAndPort(); }

std::vector<std::string> LocalRecorder::Requests() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFileBytes(winDir + L"\\requests.log"));
  std::string line;
  while (std::getline(in, line)) {
    // Requests for the quit path are left out, so they do not count towards WaitForRequests.
    if (line.rfind("GET /__quit", 0) == 0) continue;
    lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> LocalRecorder::WaitForRequests(size_t count, unsigned maxMs) const {
  std::vector<std::string> lines = Requests();
  // Counts only the time slept, so reading the log comes on top of maxMs. After a timeout the
  // result is shorter than count, which the caller has to check.
  for (unsigned waited = 0; lines.size() < count && waited < maxMs; waited += 20) {
    Sleep(20);
    lines = Requests();
  }
  return lines;
}

void LocalRecorder::Stop() {
  // Port 0 means never up or already stopped, so the destructor does nothing after an explicit
  // Stop.
  if (port <= 0) return;
  HANDLE quit =
      CreateFileW((winDir + L"\\quit").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  if (quit != INVALID_HANDLE_VALUE) CloseHandle(quit);
  // Bounded: a recorder that does not end in time still ends by its lifetime.
  for (int i = 0; i < 250 && GetFileAttributesW((winDir + L"\\ended").c_str()) == INVALID_FILE_ATTRIBUTES;
       ++i)
    Sleep(20);
  port = 0;
}

bool InstallTestCa() {
  std::string der = ReadFileBytes(UnixToWinePath(std::string(kCaDir) + "/ca.der"));
  if (der.empty()) return false;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return false;
  // Replacing an existing entry lets a repeated call succeed where adding only new ones would
  // fail.
  BOOL added = CertAddEncodedCertificateToStore(
      store, X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()),
      CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(store, 0);
  return added != FALSE;
}

int ClosedPort() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 0;
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free one, which getsockname reads back. The socket never
  // listens, and 0 is returned when a step fails.
  addr.sin_port = 0;
  int port = 0;
  if (s != INVALID_SOCKET && bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    int len = sizeof(addr);
    if (getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0) port = ntohs(addr.sin_port);
  }
  if (s != INVALID_SOCKET) closesocket(s);
  WSACleanup();
  return port;
}

void SendStatsSetupTo(int port) {
  SetEnvironmentVariableW(kTestStatsPortVariable, std::to_wstring(port).c_str());
}
