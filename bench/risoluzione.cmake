# Key resolution against the test service, through the key directory's test fixture.
if(TARGET qv_servizio_cliente)
  qv_bench(risoluzione qv::qv_client qv_servizio_cliente qv_test_tls GTest::gtest)
  target_include_directories(bench-risoluzione PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/tests
                                                       ${PROJECT_SOURCE_DIR}/libs/qv-client/tests/chiavi)
  target_sources(bench-risoluzione PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/tests/prova_client.cpp
                                           ${PROJECT_SOURCE_DIR}/libs/qv-client/tests/chiavi/prova_chiavi.cpp)
endif()
