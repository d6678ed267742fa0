# The test service exists only where the tests are built.
if(TARGET qv_servizio_cliente)
  qv_bench(invio qv::qv_client qv_servizio_cliente qv_test_tls)
  target_sources(bench-invio PRIVATE sincronie.cpp)
  qv_coroutine_frames(bench-invio)
endif()
