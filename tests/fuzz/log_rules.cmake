# The logger's line, filter and configuration-value rules, the log folder name included.
ondrel_fuzz(log_rules SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_log_rules.cpp LIBS ondrel_util_core)
