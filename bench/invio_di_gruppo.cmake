# The test service exists only where the tests are built.
if(TARGET qv_servizio_cliente)
  qv_bench(invio_di_gruppo qv::qv_client qv::qv_mls qv_servizio_cliente qv_test_tls)
  # The parts it measures alone are the group area's own, which have no face outside it.
  target_include_directories(bench-invio_di_gruppo PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
  qv_coroutine_frames(bench-invio_di_gruppo)
endif()
