qv_bench(ricezione qv::qv_client)
target_include_directories(bench-ricezione PRIVATE ${CMAKE_SOURCE_DIR}/tests/support/include)
