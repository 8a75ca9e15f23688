# GoogleTest: the installed package, or, where none is built for the target
# system (a cross build), compiled here from its sources, which name their
# targets GTest::gtest and GTest::gtest_main as the package does.
set(KV_GTEST_SOURCES "" CACHE PATH
    "GoogleTest's sources to build instead of an installed GoogleTest (e.g. /usr/src/googletest)")

if(KV_GTEST_SOURCES)
  set(BUILD_GMOCK OFF CACHE BOOL "")
  set(INSTALL_GTEST OFF CACHE BOOL "")
  add_subdirectory(${KV_GTEST_SOURCES} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  # Its own code: our warning flags are not its concern.
  set_target_properties(gtest gtest_main PROPERTIES COMPILE_WARNING_AS_ERROR OFF)
else()
  find_package(GTest REQUIRED)
endif()
