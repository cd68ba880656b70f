# The utility rules that need no Windows: strings and paths, versions, suite folder, log lines, PE
# resource lookup, the UTF-8 codec, the little-endian reader and the owners of C heap blocks.
ondrel_test(util_rules_test NATIVE
  SOURCES heap_string_test.cpp version_rules_test.cpp suite_and_log_rules_test.cpp path_rules_test.cpp
          pe_resource_test.cpp utf8_test.cpp le_bytes_test.cpp unique_resource_test.cpp
  LIBS ondrel_util_core)
