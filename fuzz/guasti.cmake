# The fault reports' scrubbing, device context and queue compile here alone, so that the target
# does not build the client library.
set(guasti ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(guasti qv::qv_store qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(guasti qv::qv_client ${guasti}/src/guasti/contesto.cpp ${guasti}/src/guasti/filtro.cpp
              ${guasti}/src/guasti/coda.cpp)
target_include_directories(fuzz-guasti PRIVATE ${guasti}/include)
