# The stored marker's reader alone: linking the client library would build the whole engine here.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(segno_della_busta qv::qv_store qv::qv_protocol)
qv_fuzz_reads(segno_della_busta qv::qv_client ${client}/src/chiavi/segno_della_busta.cpp)
target_include_directories(fuzz-segno_della_busta PRIVATE ${client}/include ${client}/src
                           ${PROJECT_SOURCE_DIR}/libs/qv-esecuzione/include ${PROJECT_SOURCE_DIR}/libs/qv-trasporto/include)
