# Memory-bounded parallelism. Every compile and link runs in a ninja pool whose size follows from
# the memory available when the build is configured and from the peak each kind of job reaches,
# so that whatever -j says, the jobs at once fit in memory with a margin: the kernel never has to
# kill a compiler. (scripts/test.sh configures before it builds, so the sizes follow the machine
# of each run.)
#
# The peaks, in MB, of the ci preset (sanitizers on, which costs most), measured with
# scripts/peak-rss.py on the slowest units of a full build: rerun it after a change that makes a
# unit much heavier, and move a unit's target to the heavy pool (qv_heavy_compiles) when it
# outgrows the compile figure.
#   heavy    the client's test batches (the largest 2555 MB), its library's batches (2127 MB)
#            and the transport's units (2746 MB for its three TLS sources together, before they
#            were compiled apart)
#   compile  every other unit: the largest, the events' views test and the desktop's largest
#            batch, 1462 and 1456 MB; most stay under 800 MB
#   link     the largest link, the client's test program: 5599 MB at lld's peak, the objects it
#            maps counted in (the other programs' links stay under 400 MB)
set(QV_PEAK_HEAVY_MB 2600)
set(QV_PEAK_COMPILE_MB 1500)
set(QV_PEAK_LINK_MB 5700)
# Kept free for what runs beside the build: the shell, an editor, the page cache the compilers
# read their headers from.
set(QV_MEMORY_MARGIN_MB 1536 CACHE STRING "Memory left to the rest of the machine, MB")

cmake_host_system_information(RESULT qv_available_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
math(EXPR qv_budget_mb "${qv_available_mb} - ${QV_MEMORY_MARGIN_MB}")
math(EXPR qv_needed_mb "${QV_PEAK_HEAVY_MB} + ${QV_PEAK_LINK_MB}")
if(qv_budget_mb LESS qv_needed_mb)
  math(EXPR qv_needed_total_mb "${qv_needed_mb} + ${QV_MEMORY_MARGIN_MB}")
  message(FATAL_ERROR "This machine has ${qv_available_mb} MB of memory available; the build needs at least "
                      "${qv_needed_total_mb} MB (its heaviest compile, ${QV_PEAK_HEAVY_MB} MB, beside a link, "
                      "${QV_PEAK_LINK_MB} MB, and ${QV_MEMORY_MARGIN_MB} MB for the rest of the machine). "
                      "Free some memory, or lower QV_MEMORY_MARGIN_MB at your own risk, and configure again.")
endif()

# Links come in bursts at the end of each library's tests and take little time: two at most, and
# no more than a quarter of the budget. The heavy compiles get up to half of what is left, the
# other compiles the rest; each pool has at least one job.
function(qv_pool_size out budget_mb peak_mb cap)
  math(EXPR n "${budget_mb} / ${peak_mb}")
  if(n GREATER cap)
    set(n ${cap})
  endif()
  if(n LESS 1)
    set(n 1)
  endif()
  set(${out} ${n} PARENT_SCOPE)
endfunction()
math(EXPR qv_link_share_mb "${qv_budget_mb} / 4")
qv_pool_size(qv_link_jobs ${qv_link_share_mb} ${QV_PEAK_LINK_MB} 2)
math(EXPR qv_left_mb "${qv_budget_mb} - ${qv_link_jobs} * ${QV_PEAK_LINK_MB}")
math(EXPR qv_heavy_share_mb "${qv_left_mb} / 2")
qv_pool_size(qv_heavy_jobs ${qv_heavy_share_mb} ${QV_PEAK_HEAVY_MB} 1000)
math(EXPR qv_left_mb "${qv_left_mb} - ${qv_heavy_jobs} * ${QV_PEAK_HEAVY_MB}")
qv_pool_size(qv_compile_jobs ${qv_left_mb} ${QV_PEAK_COMPILE_MB} 1000)
message(STATUS "Jobs at once for ${qv_available_mb} MB available: ${qv_compile_jobs} compiles, "
               "${qv_heavy_jobs} heavy compiles, ${qv_link_jobs} links")

set_property(GLOBAL APPEND PROPERTY JOB_POOLS qv_compile=${qv_compile_jobs} qv_heavy_compile=${qv_heavy_jobs}
                                              qv_link=${qv_link_jobs})
set(CMAKE_JOB_POOL_COMPILE qv_compile)
set(CMAKE_JOB_POOL_LINK qv_link)

# qv_heavy_compiles(<target>...): the targets whose units reach the heavy figure compile in the
# heavy pool.
function(qv_heavy_compiles)
  foreach(target ${ARGN})
    set_property(TARGET ${target} PROPERTY JOB_POOL_COMPILE qv_heavy_compile)
  endforeach()
endfunction()
