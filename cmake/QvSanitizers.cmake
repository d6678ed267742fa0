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
