# The HTTPS client's URL splitting and redirect rule (any platform; under Wine also against WinINet's).
set(_http_url_libs ondrel_all)
if(WIN32)
  list(APPEND _http_url_libs wininet)
endif()
ondrel_test(stats_http_url_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_url_test.cpp LIBS ${_http_url_libs})
