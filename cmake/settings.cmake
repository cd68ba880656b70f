# Build settings: values that the product's maker chooses. They reach the code through the generated
# header <build_settings.h> (target ondrel_settings). No runtime input (registry, file, command line,
# environment) can change them.

set(ONDREL_VERSION "1.0.0.1" CACHE STRING
  "Product version: the setup's version resource and the version it compares with an installed product")
set(ONDREL_PUBLISHER_URL "https://www.ondrel.example" CACHE STRING
  "The maker's web address, written as the uninstall entry's Publisher")
set(ONDREL_WEB_HOST "www.ondrel.example" CACHE STRING
  "Host of the product agreement and privacy pages (opened over https)")
set(ONDREL_STATS_HOST "stats.ondrel.example" CACHE STRING
  "Host of the statistics endpoint (requested over https)")
set(ONDREL_COMPANY_NAME "Ondrel" CACHE STRING "Company name in the setup's version resource")

# For test builds only, never for a setup that ships: the end-to-end tests' statistics recorder
# listens on a port chosen when it starts, so their setup (tests/e2e/stats.cmake) takes the port of
# its statistics host from the environment variable ONDREL_TEST_STATS_PORT. Without this setting
# the code that reads it is not compiled in.
option(ONDREL_STATS_TEST_PORT_FROM_ENV
  "Test builds only: the statistics host's port comes from the environment variable ONDREL_TEST_STATS_PORT" OFF)

# For test builds only, never for a setup that ships: Windows XP and a Windows 7 without its loader
# update have neither SetDefaultDllDirectories nor AddDllDirectory, while Wine has both in every
# version mode. With this setting the setup finds neither, so the planting test
# (tests/e2e/dll_planting.cmake) can run it as it runs on those systems.
option(ONDREL_DLL_SEARCH_TEST_WITHOUT_FLAGS
  "Test builds only: the setup behaves as if the system had no SetDefaultDllDirectories and no AddDllDirectory" OFF)

set(ONDREL_SUITE_MODULE_DIR "Modules" CACHE STRING
  "Security suite layout: the module subfolder of the suite's folder")
set(ONDREL_SUITE_PROTECT_LIB "TavrinProtVer.dll" CACHE STRING
  "Security suite layout: the protection-version library directly in the suite's folder")
set(ONDREL_SUITE_PLUGIN_1 "TavrinPlugCore.dll" CACHE STRING "Security suite layout: first plug-in in the module subfolder")
set(ONDREL_SUITE_PLUGIN_2 "TavrinPlugExt.dll" CACHE STRING "Security suite layout: second plug-in in the module subfolder")
set(ONDREL_SUITE_VERSION_LIB_1 "TavrinVerCore.dll" CACHE STRING
  "Security suite layout: first version library in the module subfolder")
set(ONDREL_SUITE_VERSION_LIB_2 "TavrinVerExt.dll" CACHE STRING
  "Security suite layout: second version library in the module subfolder")

string(REPLACE "." ";" _ver_parts "${ONDREL_VERSION}")
list(LENGTH _ver_parts _ver_n)
if(NOT _ver_n EQUAL 4)
  message(FATAL_ERROR "ONDREL_VERSION must have four parts, got '${ONDREL_VERSION}'")
endif()
list(GET _ver_parts 0 ONDREL_VERSION_MAJOR)
list(GET _ver_parts 1 ONDREL_VERSION_MINOR)
list(GET _ver_parts 2 ONDREL_VERSION_PATCH)
list(GET _ver_parts 3 ONDREL_VERSION_BUILD)

configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${CMAKE_BINARY_DIR}/generated/build_settings.h @ONLY)
add_library(ondrel_settings INTERFACE)
target_include_directories(ondrel_settings INTERFACE ${CMAKE_BINARY_DIR}/generated)
