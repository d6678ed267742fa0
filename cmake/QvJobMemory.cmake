# Memory-bounded parallelism. Every compile and link runs through scripts/ammetti-lavoro.py with
# the peak its kind of job reaches: a job starts only when its peak and those of the jobs running
# fit in the budget (the memory available when the build is configured, less a margin), so that
# whatever -j says the kernel never has to kill a compiler, while one shared budget lets the cores
# fill with whatever jobs are left (the heavy batches at the end of a build, say). The budget lives
# in the build folder, not in the commands: configuring again on a machine with more or less free
# memory changes no command and rebuilds nothing. (scripts/test.sh configures before it builds, so
# the budget follows the machine of each run.)
#
# The peaks, in MB, of the ci preset (sanitizers on, which costs most), measured with
# scripts/peak-rss.py on the slowest units of a full build: rerun it after a change that makes a
# unit much heavier, and give a unit's target the heavy figure (qv_heavy_compiles) when it outgrows
# the compile figure.
#   heavy       the client's test batches (the largest 3383 MB, in batches of sixteen)
#   batch       the other test programs' batches: the desktop's and the protocol's (2527 and
#               2526 MB), the call engine's (2432 MB) and the transport's (1696 MB); and the
#               units of the client's two libraries and of the transport (at most 2109, 1942 and
#               2148 MB at -O1, 1770, 1638 and 1597 MB at -Og)
#   compile     every other unit: the largest, the events' views test, 1462 MB; most stay under
#               800 MB
#   heavy link  the client's test program: 5599 MB at lld's peak, the objects it maps counted in
#   link        every other program and library: under 400 MB
set(QV_PEAK_HEAVY_MB 3400)
set(QV_PEAK_BATCH_MB 2600)
set(QV_PEAK_COMPILE_MB 1500)
set(QV_PEAK_HEAVY_LINK_MB 5700)
set(QV_PEAK_LINK_MB 600)
# Kept free for what runs beside the build: the shell, an editor, the page cache the compilers
# read their headers from.
set(QV_MEMORY_MARGIN_MB 1536 CACHE STRING "Memory left to the rest of the machine, MB")

cmake_host_system_information(RESULT qv_available_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
math(EXPR qv_budget_mb "${qv_available_mb} - ${QV_MEMORY_MARGIN_MB}")
# The heavy figures are the client's tests: a build without tests reaches the batch and link ones.
if(QV_BUILD_TESTS)
  set(qv_heaviest_compile_mb ${QV_PEAK_HEAVY_MB})
  set(qv_heaviest_link_mb ${QV_PEAK_HEAVY_LINK_MB})
else()
  set(qv_heaviest_compile_mb ${QV_PEAK_BATCH_MB})
  set(qv_heaviest_link_mb ${QV_PEAK_LINK_MB})
endif()
math(EXPR qv_needed_mb "${qv_heaviest_compile_mb} + ${qv_heaviest_link_mb}")
if(qv_budget_mb LESS qv_needed_mb)
  math(EXPR qv_needed_total_mb "${qv_needed_mb} + ${QV_MEMORY_MARGIN_MB}")
  message(FATAL_ERROR "This machine has ${qv_available_mb} MB of memory available; the build needs at least "
                      "${qv_needed_total_mb} MB (its heaviest compile, ${qv_heaviest_compile_mb} MB, beside its "
                      "heaviest link, ${qv_heaviest_link_mb} MB, and ${QV_MEMORY_MARGIN_MB} MB for the rest of the "
                      "machine). Free some memory, or lower QV_MEMORY_MARGIN_MB at your own risk, and configure "
                      "again.")
endif()
message(STATUS "Memory for the build's jobs at once: ${qv_budget_mb} MB of ${qv_available_mb} MB available")

set(QV_JOB_STATE ${CMAKE_BINARY_DIR}/lavori)
file(MAKE_DIRECTORY ${QV_JOB_STATE}/in-corso ${QV_JOB_STATE}/in-attesa)
# Written beside and renamed into place: a job that reads the budget while the build is
# configured again sees the old figure or the new one, never an empty file.
file(WRITE ${QV_JOB_STATE}/bilancio.nuovo "${qv_budget_mb}\n")
file(RENAME ${QV_JOB_STATE}/bilancio.nuovo ${QV_JOB_STATE}/bilancio)
set(qv_admit ${PROJECT_SOURCE_DIR}/scripts/ammetti-lavoro.py ${QV_JOB_STATE})
# A launcher given when configuring (ccache, say) runs the compiler once the job is admitted.
set(qv_compiler_launcher ${CMAKE_CXX_COMPILER_LAUNCHER})
set(CMAKE_C_COMPILER_LAUNCHER ${qv_admit} ${QV_PEAK_COMPILE_MB} ${CMAKE_C_COMPILER_LAUNCHER})
set(CMAKE_CXX_COMPILER_LAUNCHER ${qv_admit} ${QV_PEAK_COMPILE_MB} ${qv_compiler_launcher})
set(CMAKE_C_LINKER_LAUNCHER ${qv_admit} ${QV_PEAK_LINK_MB})
set(CMAKE_CXX_LINKER_LAUNCHER ${qv_admit} ${QV_PEAK_LINK_MB})

# qv_heavy_compiles(<target>...): the targets whose units reach the heavy figure.
function(qv_heavy_compiles)
  foreach(target ${ARGN})
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${qv_admit} ${QV_PEAK_HEAVY_MB} ${qv_compiler_launcher})
  endforeach()
endfunction()

# qv_batched_compiles(<target>...): the targets whose units reach the batch figure.
function(qv_batched_compiles)
  foreach(target ${ARGN})
    set_property(TARGET ${target} PROPERTY CXX_COMPILER_LAUNCHER ${qv_admit} ${QV_PEAK_BATCH_MB} ${qv_compiler_launcher})
  endforeach()
endfunction()
# qv_heavy_link(<target>): the program whose link reaches the heavy link figure.
function(qv_heavy_link target)
  set_property(TARGET ${target} PROPERTY CXX_LINKER_LAUNCHER ${qv_admit} ${QV_PEAK_HEAVY_LINK_MB})
endfunction()
