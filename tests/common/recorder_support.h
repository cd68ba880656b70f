// Tests under Wine: a real HTTPS recorder on 127.0.0.1 (recorder.py, started as a Unix program
// from the Windows side) and its test CA in the prefix's LocalMachine root store.
#pragma once

#include <string>
#include <vector>

struct RecorderOptions {
  // "silent": accepts connections, never answers; "wrong-name": a certificate for another name
  const char* mode = "normal";
  int guardStatus = 200;  // status of /guard/instcomp.htm
  int port = 0;           // 0: any free port
  int lifetimeSeconds = 60;
};

class LocalRecorder {
 public:
  LocalRecorder() = default;
  ~LocalRecorder();
  LocalRecorder(const LocalRecorder&) = delete;
  LocalRecorder& operator=(const LocalRecorder&) = delete;

  // Starts the recorder and waits until it listens; false when it did not come up.
  bool Start(const RecorderOptions& options = RecorderOptions());
  int Port() const { return port; }
  // "127.0.0.1:<port>"
  std::wstring HostAndPort() const;
  // "https://127.0.0.1:<port>"
  std::wstring BaseUrl() const;
  // One line per request received: "METHOD PATH cookie|nocookie".
  std::vector<std::string> Requests() const;
  // Waits until at least count requests are recorded (bounded by maxMs); the lines seen.
  std::vector<std::string> WaitForRequests(size_t count, unsigned maxMs = 20000) const;
  // Ends the recorder and waits (bounded) until its port is free again.
  void Stop();

 private:
  std::string unixDir;
  std::wstring winDir;
  int port = 0;
};

// Adds the recorders' test CA to the LocalMachine "Root" store of the prefix (idempotent). Needs a
// recorder to have run once (it makes the CA).
bool InstallTestCa();

// A port on 127.0.0.1 that nothing listens on.
int ClosedPort();

// The statistics setup of the end-to-end tests (<build>/setup-stats, a test build made with
// ONDREL_STATS_TEST_PORT_FROM_ENV) reports to 127.0.0.1 on the port its environment names: every
// setup this process starts from now on sends to port.
void SendStatsSetupTo(int port);

// "\"" + path + "\"" helpers for Wine's view of a Unix path.
std::wstring UnixToWinePath(const std::string& unixPath);
