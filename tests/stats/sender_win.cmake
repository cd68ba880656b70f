# Install statistics under Wine: the sender over a fake transport, the curl-style transport over a
# fake library table, the probes against the real registry, processes and services, and the
# WinINet client and the sender against a real local HTTPS recorder (tests/stats/recorder.py).
# Only the folders the statistics call (util, machineid), so that work in progress elsewhere
# does not stop these tests from building.
if(WIN32)
  set(stats_test_libs "$<LINK_GROUP:RESCAN,ondrel_stats,ondrel_stats_core,ondrel_machineid,ondrel_machineid_core,ondrel_util,ondrel_util_core>"
      ${ONDREL_SYSTEM_LIBS} ondrel_settings)
endif()
ondrel_test(stats_sender_test WINDOWS SOURCES sender_test.cpp LIBS ${stats_test_libs})
ondrel_test(stats_https_test WINDOWS SOURCES https_test.cpp recorder_support_win.cpp LIBS ${stats_test_libs} TIMEOUT 120)
ondrel_test(stats_easy_curl_test WINDOWS SOURCES easy_curl_test.cpp LIBS ${stats_test_libs})
ondrel_fixture_exe(stats_idle_fixture SOURCES idle_fixture_win.cpp CONSOLE)
ondrel_test(stats_probes_win_test WINDOWS SOURCES probes_win_test.cpp LIBS ${stats_test_libs})
