# The start's removal of what interrupted exports left compiles here alone, over the store's
# folder helper, so that the target does not build the client library.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(esportazioni_interrotte qv::qv_store qv::qv_esecuzione qv::qv_crypto)
qv_fuzz_reads(esportazioni_interrotte qv::qv_client ${client}/src/esportazioni_interrotte.cpp)
target_include_directories(fuzz-esportazioni_interrotte PRIVATE ${client}/include)
