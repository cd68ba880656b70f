# The setup's command line (GNU getopt over the words' UTF-8 forms) and the UTF-8 conversions.
ondrel_fuzz(command_line SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_command_line.cpp)
