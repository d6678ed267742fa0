qv_bench(trasporto qv::qv_trasporto qv_test_tls)
# The loopback HTTPS server of the transport's tests serves the benchmark too.
target_sources(bench-trasporto PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-trasporto/tests/server_di_prova.cpp)
target_include_directories(bench-trasporto PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-trasporto/tests)
