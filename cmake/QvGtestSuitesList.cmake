# Run after a test executable is linked: lists its suites and writes one ctest test for each
# (see QvGtestSuites.cmake). -D EXECUTABLE=<test executable> -D OUTPUT=<file to write>
execute_process(COMMAND ${EXECUTABLE} --gtest_list_tests
                OUTPUT_VARIABLE listing RESULT_VARIABLE status TIMEOUT 60)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${EXECUTABLE} --gtest_list_tests failed (${status}):\n${listing}")
endif()
string(REPLACE ";" "\\;" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")
set(text "")
set(suites "")
foreach(line IN LISTS lines)
  # A suite's line starts at the margin and ends with a dot, before any "# TypeParam" comment.
  if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
    set(suite ${CMAKE_MATCH_1})
    if(NOT suite MATCHES "^DISABLED_")
      string(APPEND text "add_test([==[${suite}]==] [==[${EXECUTABLE}]==] [==[--gtest_filter=${suite}.*]==])\n")
      list(APPEND suites ${suite})
    endif()
  endif()
endforeach()
string(APPEND text "set(qv_suites [==[${suites}]==])\n")
file(WRITE ${OUTPUT} "${text}")
