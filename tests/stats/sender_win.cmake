# Install statistics under Wine: the sender over a fake transport, the curl-style transport over a
# fake library table, the probes against the real registry, processes and services, and the
# WinINet client and the sender against a real local HTTPS recorder (tests/common/recorder.py).
ondrel_test(stats_sender_test WINDOWS SOURCES sender_test.cpp LIBS ondrel_stats)
ondrel_test(stats_https_test WINDOWS SOURCES https_test.cpp
  LIBS ondrel_stats ondrel_test_recorder crypt32 user32 ws2_32 TIMEOUT 120)
ondrel_test(stats_easy_curl_test WINDOWS SOURCES easy_curl_test.cpp LIBS ondrel_stats ondrel_test_support)
ondrel_fixture_exe(stats_idle_fixture SOURCES idle_fixture_win.cpp CONSOLE)
ondrel_test(stats_probes_win_test WINDOWS SOURCES probes_win_test.cpp LIBS ondrel_stats ondrel_test_support advapi32 shlwapi)
