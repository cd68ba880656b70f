# The install channel taken from the setup's path.
ondrel_fuzz(setup_channel SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_setup_channel.cpp)
