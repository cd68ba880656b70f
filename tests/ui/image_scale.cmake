# Scaling of skin image parts: the pixel maths (native and under Wine), and under Wine the same
# parts of the skin's own images against GDI+'s bilinear scaling, which drew them before.
ondrel_test(ui_image_scale_test NATIVE SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_scale_test.cpp
  LIBS ondrel_ui_kit_core)
if(WIN32 AND ONDREL_TESTS)
  ondrel_test(ui_image_scale_gdiplus_test WINDOWS SOURCES ${CMAKE_CURRENT_LIST_DIR}/image_scale_gdiplus_test.cpp
    LIBS ondrel_ui_kit_core gdiplus ole32)
  add_dependencies(ui_image_scale_gdiplus_test ondrel_skin)
  ondrel_wine_path(_image_scale_skin_zip ${ONDREL_SKIN_ZIP})
  target_compile_definitions(ui_image_scale_gdiplus_test PRIVATE ONDREL_SKIN_ZIP_PATH="${_image_scale_skin_zip}")
endif()
