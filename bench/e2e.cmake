# The end-to-end stage exists only where the tests are built.
if(TARGET qv_e2e_scena)
  qv_bench(e2e qv_e2e_scena)
endif()
