# The direct-file channel's checks of a peer's description compile here alone, over the channel
# and the candidate rules, so that the target does not build the client library.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(descrizione_diretta qv::qv_canale qv::qv_regole qv::qv_protocol)
qv_fuzz_reads(descrizione_diretta qv::qv_client ${client}/src/diretto/canale_file.cpp)
target_include_directories(fuzz-descrizione_diretta PRIVATE ${client}/src)
