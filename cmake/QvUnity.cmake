# Unity builds: the large targets compile their units in batches, one compiler run per batch,
# so that the headers, the precompiled set and the templates they share are parsed and
# instantiated once per batch instead of once per file. A batch is one translation unit, and
# which sources share one shifts as files come and go, so a name that a source keeps to itself
# (in an anonymous namespace, static, a constant, a type or a macro of the source) must differ
# from every such name of the other sources of its target: scripts/nomi-locali.py checks it, a
# test of each batched target. `-DQV_UNITY_BUILD=OFF` builds file by file.
option(QV_UNITY_BUILD "Compile the large targets' units in batches" ON)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/nomi-locali.py)

# qv_unity(<target> <batch size> [KEEP_SHARED_NAMES_APART])
# KEEP_SHARED_NAMES_APART, for test programs, whose helpers are not renamed for the batches: the
# batches are made when the build is configured, in the sources' order, so that no two sources
# that keep a file-local name alike share one.
function(qv_unity target batch)
  cmake_parse_arguments(ARG "KEEP_SHARED_NAMES_APART" "" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  set(check ${sources})
  if(ARG_KEEP_SHARED_NAMES_APART)
    execute_process(COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/nomi-locali.py --batches ${batch} ${sources}
                    OUTPUT_VARIABLE batches OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    set(check --check-batches ${CMAKE_CURRENT_BINARY_DIR}/${target}-batches.txt)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${target}-batches.txt "${batches}\n")
    string(REPLACE "\n" ";" batches "${batches}")
    foreach(line IN LISTS batches)
      string(REGEX MATCH "^([0-9]+) (.*)$" matched "${line}")
      set_source_files_properties(${CMAKE_MATCH_2} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${CMAKE_MATCH_1})
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD_MODE GROUP)
  endif()
  if(QV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # A declared record codec is compiled once, in its own source, and is most of that source's
    # compile: two of them in one batch made the slowest units of the build. Each compiles alone.
    foreach(source IN LISTS sources)
      cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} OUTPUT_VARIABLE path)
      # Sources the build generates hold no codec, and a fresh build has not made them yet.
      cmake_path(IS_PREFIX CMAKE_BINARY_DIR ${path} generated)
      if(generated)
        continue()
      endif()
      file(STRINGS ${path} declared REGEX "^#include \"qv/protocol/json/declared\.hpp\"" LIMIT_COUNT 1)
      if(declared)
        set_source_files_properties(${source} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    # GCC warns of a type that holds a file-local type unless the type is defined in the main
    # file, and in a batch every source is an included file. Here that is the frame GCC builds
    # for each coroutine, whose members are its locals: a frame never leaves its own unit, so
    # the warning says nothing in a batch; built file by file, the targets keep it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(QV_BUILD_TESTS)
    add_test(NAME ${target}-nomi-locali
             COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/nomi-locali.py ${check})
  endif()
endfunction()
