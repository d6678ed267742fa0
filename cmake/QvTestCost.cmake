# qv_long_tests(<tests-target> <test> <seconds> [<test> <seconds>]...)
# Gives the named ctest tests of an executable (its suites, or its cases where they are registered
# one by one) their usual run time as their cost. A fresh build directory holds no timings, so
# ctest would start tests in the order they are listed and could leave a long one to run alone at
# the end; by cost it starts the longest first. A name that no longer exists is ignored, so keep
# the list to the tests that are long today. Only for discovered tests: ctest reads these files
# before the directory's own add_test lines, so a test of add_test takes its COST beside its other
# properties.
function(qv_long_tests target)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}-costs.cmake)
  set(lines "")
  while(ARGN)
    list(POP_FRONT ARGN test seconds)
    string(APPEND lines "set_tests_properties([=[${test}]=] PROPERTIES COST ${seconds})\n")
  endwhile()
  file(WRITE ${file} "${lines}")
  # After the include files that define the tests.
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()
