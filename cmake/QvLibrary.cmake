# qv_library(<name> [DEPS <targets>...] [TEST_DEPS <targets>...] [PRECOMPILE <headers>...])
# One library from src/*.cpp (static, or shared with QV_SHARED_LIBRARIES) with its public
# headers in include/, and one GoogleTest executable from tests/*.cpp registered with CTest.
# PRECOMPILE names, as <path>, the library's headers that most of its units and tests include
# (QvPrecompiled.cmake).
function(qv_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS;PRECOMPILE" ${ARGN})
  string(REPLACE "-" "_" target ${name})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  add_library(${target} ${QV_LIBRARY_KIND} ${sources})
  add_library(qv::${target} ALIAS ${target})
  target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                       PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE qv_warnings)
  qv_precompile(${target} ${ARG_PRECOMPILE})

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(QV_BUILD_TESTS AND tests)
    add_executable(${name}-tests ${tests})
    target_include_directories(${name}-tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                     ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${name}-tests PRIVATE ${target} ${ARG_TEST_DEPS} qv_test_support
                                                GTest::gtest_main GTest::gmock qv_warnings)
    qv_precompile(${name}-tests ${ARG_PRECOMPILE} <gtest/gtest.h> <gmock/gmock.h>)
    qv_gtest_suites(${name}-tests PROPERTIES ENVIRONMENT "QV_SHARED_DIR=${QV_SHARED_DIR}")
  endif()
endfunction()
