# The HTTPS client's URL splitting and redirect rule over fuzzed redirect chains.
ondrel_fuzz(http_url SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_http_url.cpp)
