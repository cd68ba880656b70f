# The install engine: its pure rules (everywhere), its steps against the real registry, files and
# processes of the Wine prefix.
ondrel_test(engine_rules_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_rules_test.cpp LIBS ondrel_all)
