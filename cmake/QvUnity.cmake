# Unity builds: the large targets compile their units in batches, one compiler run per batch,
# so that the headers, the precompiled set and the templates they share are parsed and
# instantiated once per batch instead of once per file. A batch is one translation unit, and
# which sources share one shifts as files come and go, so a name that a source keeps to itself
# (in an anonymous namespace, static, a constant, a type or a macro of the source) must differ
# from every such name of the other sources of its target: scripts/nomi-locali.py checks it, a
# test of each batched target. `-DQV_UNITY_BUILD=OFF` builds file by file.
option(QV_UNITY_BUILD "Compile the large targets' units in batches" ON)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/scripts/nomi-locali.py)

# qv_unity(<target> <batch size> [APART_IF_SHARED])
# APART_IF_SHARED, for test programs: the sources that share a file-local name with another are
# found when the build is configured and compiled on their own, instead of failing the check.
function(qv_unity target batch)
  cmake_parse_arguments(ARG "APART_IF_SHARED" "" "" ${ARGN})
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  if(ARG_APART_IF_SHARED)
    execute_process(COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/nomi-locali.py --in-collision ${sources}
                    OUTPUT_VARIABLE apart OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
    string(REPLACE "\n" ";" apart "${apart}")
    if(apart)
      set_source_files_properties(${apart} TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      list(REMOVE_ITEM sources ${apart})
    endif()
  endif()
  if(QV_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
    # GCC warns of a type that holds a file-local type unless the type is defined in the main
    # file, and in a batch every source is an included file. Here that is the frame GCC builds
    # for each coroutine, whose members are its locals: a frame never leaves its own unit, so
    # the warning says nothing in a batch; built file by file, the targets keep it.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  endif()
  if(QV_BUILD_TESTS)
    add_test(NAME ${target}-nomi-locali
             COMMAND /usr/bin/python3 ${PROJECT_SOURCE_DIR}/scripts/nomi-locali.py ${sources})
  endif()
endfunction()
