if(QV_SANITIZERS)
  # A program's first report of either ends it, whatever options it runs with: AddressSanitizer
  # does so unless built to recover, and UBSan's checks are built unrecoverable.
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  # Sanitized programs only ever run as tests, each test in a process of its own. Linked
  # position-dependent, a program starts without relocating the sanitizers' data for every
  # check, which is most of the start-up of the large test programs.
  add_link_options($<$<STREQUAL:$<TARGET_PROPERTY:TYPE>,EXECUTABLE>:-no-pie>)
endif()

# qv_leak_options(<variable> <file>): the LSAN_OPTIONS entry of a test program that loads GLib and
# the libraries built on it, which keep what they allocate until the process ends. <file>'s
# suppressions name those libraries' own functions, never a module: a module matches any frame
# of a stack, and these libraries call our code, so each of our blocks allocated under a GLib
# dispatch or on a GStreamer thread would be hidden. They are built without frame pointers: only
# a stack unwound whole, slower as each block is allocated, holds their frames.
function(qv_leak_options variable file)
  set(${variable} "LSAN_OPTIONS=suppressions=${file}:fast_unwind_on_malloc=0" PARENT_SCOPE)
endfunction()
