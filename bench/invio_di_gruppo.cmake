# The test service exists only where the tests are built.
if(TARGET qv_servizio_cliente)
  qv_bench(invio_di_gruppo qv::qv_client qv::qv_mls qv_servizio_cliente qv_test_tls)
  qv_coroutine_frames(bench-invio_di_gruppo)
endif()
