# The test service exists only where the tests are built.
if(TARGET qv_servizio_cliente)
  qv_bench(servizio qv_servizio_cliente)
endif()
