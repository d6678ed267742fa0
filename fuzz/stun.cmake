# The STUN answers and requests a direct file's socket takes, and the STUN servers' URLs, over the
# channel and the candidate rules: compiled here alone, so that the target does not build the
# client library.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(stun qv::qv_canale qv::qv_regole qv::qv_protocol)
qv_fuzz_reads(stun qv::qv_client ${client}/src/diretto/canale_file.cpp ${client}/src/diretto/riflesso.cpp)
target_include_directories(fuzz-stun PRIVATE ${client}/src)
