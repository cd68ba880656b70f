# Install statistics: the request, the header blocks and the probes' decisions (any platform).
ondrel_test(stats_request_test NATIVE SOURCES stat_request_test.cpp LIBS ondrel_stats_core)
ondrel_test(stats_http_headers_test NATIVE SOURCES http_headers_test.cpp LIBS ondrel_stats_core)
ondrel_test(stats_env_probes_test NATIVE SOURCES env_probes_test.cpp LIBS ondrel_stats_core)
