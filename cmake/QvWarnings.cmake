add_library(qv_warnings INTERFACE)
target_compile_options(qv_warnings INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion)
if(QV_WARNINGS_AS_ERRORS)
  target_compile_options(qv_warnings INTERFACE -Werror)
endif()

# qv_coroutine_frames(<target>...): g++ 12 takes the sized operator delete of an awaitable's
# coroutine frame for a mismatch with the operator new that made it, a false positive wherever
# Asio coroutines are inlined; the targets made of them turn the warning off once, here.
function(qv_coroutine_frames)
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    foreach(target ${ARGN})
      target_compile_options(${target} PRIVATE -Wno-mismatched-new-delete)
    endforeach()
  endif()
endfunction()
