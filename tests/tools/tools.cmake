# The layer check itself (tools/check-layers.py, and the links check of cmake/ondrel.cmake on scratch
# projects configured with this tree's cmake), in the native tree.
if(ONDREL_NATIVE AND ONDREL_TESTS)
  find_package(Python3 REQUIRED COMPONENTS Interpreter)
  add_test(NAME tools_check_layers_test COMMAND ${Python3_EXECUTABLE} ${CMAKE_CURRENT_LIST_DIR}/check_layers_test.py)
  set_tests_properties(tools_check_layers_test PROPERTIES ENVIRONMENT "CMAKE=${CMAKE_COMMAND}" TIMEOUT 120)
endif()
