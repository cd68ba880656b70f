# The install engine: its pure rules (everywhere), its steps against the real registry, files and
# processes of the Wine prefix.
ondrel_test(engine_rules_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_rules_test.cpp LIBS ondrel_install_core)

# A stand-in for the product's programs and the suite's module updater: records its command line.
ondrel_fixture_exe(engine_recorder OUTPUT_NAME engine_recorder
  SOURCES ${PROJECT_SOURCE_DIR}/tools/demo-product/demo_program.cpp)

# The engine under the real application object (its options, channel and reports): the app layer.
ondrel_test(engine_steps_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_steps_test.cpp
  LIBS ondrel_app ondrel_test_support advapi32 shell32 shlwapi user32)
if(TARGET engine_steps_test)
  add_dependencies(engine_steps_test engine_recorder)
endif()

# The install sequence in a test that embeds its own small payload (RT_RCDATA 205), packed at build
# time from stand-in programs and a text file. It creates a window of the setup's class, so it must
# not run beside a real setup window.
if(ONDREL_TESTS AND WIN32 AND TARGET engine_recorder)
  set(_stage ${CMAKE_CURRENT_BINARY_DIR}/engine_payload)
  set(_payload ${CMAKE_CURRENT_BINARY_DIR}/engine_payload.bin)
  add_custom_command(OUTPUT ${_payload}
    COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_stage}/sub
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:engine_recorder> ${_stage}/Ondrel.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:engine_recorder> ${_stage}/OndrelTray.exe
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:engine_recorder> ${_stage}/uninst.exe
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/engine.cmake ${_stage}/sub/notes.txt
    COMMAND Python3::Interpreter ${ONDREL_PACK_PAYLOAD} pack ${_stage} ${_payload} --default-method lzma
            --method "*.exe=x86"
    DEPENDS engine_recorder ${CMAKE_CURRENT_LIST_DIR}/engine.cmake ${ONDREL_PACK_PAYLOAD}
    VERBATIM)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/engine_payload.rc "205 RCDATA \"${_payload}\"\n")
  set_source_files_properties(${CMAKE_CURRENT_BINARY_DIR}/engine_payload.rc PROPERTIES OBJECT_DEPENDS ${_payload})
  ondrel_test(engine_sequence_test WINDOWS
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_sequence_test.cpp ${CMAKE_CURRENT_BINARY_DIR}/engine_payload.rc
    LIBS ondrel_app ondrel_test_support advapi32 shell32 shlwapi user32 LOCK user-profile)
  add_dependencies(engine_sequence_test engine_recorder)
endif()
