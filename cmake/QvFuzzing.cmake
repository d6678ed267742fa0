if(QV_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang" OR CMAKE_CXX_COMPILER_VERSION VERSION_LESS 16)
    message(FATAL_ERROR "the fuzz targets need clang 16 or later (clang++-16)")
  endif()
  # Coverage feedback for the libraries too, not only for the fuzz entry points. UBSan's checks
  # end the run at their first report, as a crash does, so that libFuzzer keeps the input: a
  # recoverable check printed its report and went on.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined)
  # libstdc++ 12 gates std::expected on the C++20 concepts level, which clang 16 implements
  # but does not yet announce.
  add_compile_options(-U__cpp_concepts -D__cpp_concepts=202002L)
endif()
