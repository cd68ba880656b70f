# CompareVersions: the laws of an ordering and each part against the C library's conversion.
ondrel_fuzz(version_compare SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_version_compare.cpp)
