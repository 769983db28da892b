# tarnvel_test_options(TARGET)
#
# Test code is compiled without optimisation: the libraries under test keep
# the build type's flags, and test sources, heavy with test-framework
# templates, build in half the time.
function(tarnvel_test_options target)
  target_compile_options(${target} PRIVATE -O0)
endfunction()

# tarnvel_package(NAME [DEPS target...] [TEST_DEPS target...])
#
# Builds the static library tarnvel_NAME from the .cc files of the calling
# directory (tests excluded) and, when *_test.cc files exist, the test binary
# NAME_test registered with CTest. Headers are included from src/ as
# "package/file.h".
function(tarnvel_package name)
  cmake_parse_arguments(PKG "" "" "DEPS;TEST_DEPS" ${ARGN})
  file(GLOB all_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cc)
  file(GLOB test_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*_test.cc)
  set(lib_sources ${all_sources})
  if(test_sources)
    list(REMOVE_ITEM lib_sources ${test_sources})
  endif()
  add_library(tarnvel_${name} STATIC ${lib_sources})
  tarnvel_reuse_pch(tarnvel_${name} lib)
  target_include_directories(tarnvel_${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(tarnvel_${name} PUBLIC ${PKG_DEPS})
  if(test_sources)
    add_executable(${name}_test ${test_sources})
    tarnvel_test_options(${name}_test)
    tarnvel_reuse_pch(${name}_test test)
    target_link_libraries(${name}_test PRIVATE tarnvel_${name} ${PKG_TEST_DEPS}
                          GTest::gmock GTest::gtest_main tarnvel_alloc)
    target_compile_definitions(${name}_test PRIVATE
                               TESTDATA_DIR="${CMAKE_CURRENT_SOURCE_DIR}/testdata")
    gtest_discover_tests(${name}_test DISCOVERY_TIMEOUT 60
                         WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
endfunction()
