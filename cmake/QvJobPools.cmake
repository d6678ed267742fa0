# The client's tests compile in batches of four that take up to 2 GB each under the sanitizers,
# about twice the other units. Their compiles share a pool sized by the memory free when the build is
# configured, so that the other units can fill every core without the kernel killing one.
cmake_host_system_information(RESULT qv_free_mb QUERY AVAILABLE_PHYSICAL_MEMORY)
math(EXPR qv_heavy_jobs "(${qv_free_mb} - 4096) / 2048")
if(qv_heavy_jobs LESS 1)
  set(qv_heavy_jobs 1)
endif()
set_property(GLOBAL APPEND PROPERTY JOB_POOLS qv_heavy_compile=${qv_heavy_jobs})
