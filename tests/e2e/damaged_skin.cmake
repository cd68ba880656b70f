# The built setup in window mode with a skin it cannot build its window from: the UI kit's failure
# reaches the setup's log file, and the setup ends as it always has.
if(NOT WIN32 OR NOT ONDREL_TESTS)
  return()
endif()
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(_damaged_skins ${CMAKE_BINARY_DIR}/damaged-skins)
add_custom_command(OUTPUT ${_damaged_skins}/layout_cut.zip
  COMMAND Python3::Interpreter ${CMAKE_CURRENT_LIST_DIR}/make_damaged_skins.py ${ONDREL_SKIN_ZIP} ${_damaged_skins}
  DEPENDS ${CMAKE_CURRENT_LIST_DIR}/make_damaged_skins.py ${ONDREL_SKIN_ZIP} ondrel_skin
  COMMENT "Making the damaged skin archives"
  VERBATIM)
add_custom_target(damaged_skins DEPENDS ${_damaged_skins}/layout_cut.zip)
ondrel_test(damaged_skin_e2e_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/damaged_skin_e2e_test.cpp
  LIBS ondrel_settings ondrel_test_support shell32 user32 LOCK user-profile TIMEOUT 300)
if(TARGET damaged_skin_e2e_test)
  add_dependencies(damaged_skin_e2e_test damaged_skins)
  target_compile_definitions(damaged_skin_e2e_test PRIVATE DAMAGED_SKINS="Z:${_damaged_skins}")
endif()
