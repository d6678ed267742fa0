# qv_gtest_suites(<target> [PROPERTIES <property> <value>...])
# Registers one ctest test per GoogleTest suite of <target>, running that suite's cases in one
# process. Every process of a sanitized test executable pays for its start and for the leak check
# at its exit, about a quarter of a second for the largest ones: one process per case cost the
# suite minutes. `ctest -R` matches suite names; a single case runs with
# `<executable> --gtest_filter=Suite.Case`. A suite passes when its process exits with 0, so a
# skipped case never hides a failing one beside it.
set(QV_GTEST_SUITES_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QvGtestSuitesList.cmake)

function(qv_gtest_suites target)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
  set(listed ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites-listed.cmake)
  set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}-suites.cmake)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -D EXECUTABLE=$<TARGET_FILE:${target}> -D OUTPUT=${listed}
            -P ${QV_GTEST_SUITES_SCRIPT}
    BYPRODUCTS ${listed} VERBATIM)
  set(properties "")
  foreach(item IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${item}]==]")
  endforeach()
  set(text "if(EXISTS [==[${listed}]==])\n  include([==[${listed}]==])\n")
  if(properties)
    string(APPEND text "  if(qv_suites)\n    set_tests_properties(\${qv_suites} PROPERTIES${properties})\n  endif()\n")
  endif()
  string(APPEND text "else()\n  add_test(${target}_NOT_BUILT ${target}_NOT_BUILT)\nendif()\n")
  file(WRITE ${include_file} "${text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
endfunction()
