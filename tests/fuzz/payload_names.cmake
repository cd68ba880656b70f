# Payload entry names: the checks and the path each is written to.
ondrel_fuzz(payload_names SOURCES ${CMAKE_CURRENT_LIST_DIR}/fuzz_payload_names.cpp LIBS ondrel_install_core)
