qv_bench(ricezione qv::qv_client)
# The receiving side's stand-ins are not header-only: their definitions are compiled in.
target_sources(bench-ricezione PRIVATE ${PROJECT_SOURCE_DIR}/tests/support/prova/ricezione.cpp)
target_sources(bench-ricezione PRIVATE sincronie.cpp)
