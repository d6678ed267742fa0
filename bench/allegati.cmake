# The test service exists only where the tests are built.
if(TARGET qv_servizio_cliente)
  qv_bench(allegati qv::qv_client qv_servizio_cliente qv_test_tls)
  # The attachment tests' fixture on the test service serves the benchmark too.
  target_include_directories(bench-allegati PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/tests)
endif()
