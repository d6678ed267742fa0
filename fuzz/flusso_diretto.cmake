# The direct stream's readers alone: its opening and its sealed frames. Linking the client library
# would build the whole engine here.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(flusso_diretto qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(flusso_diretto qv::qv_client ${client}/src/diretto/stretta_di_mano.cpp ${client}/src/diretto/frame_sigillati.cpp)
target_include_directories(fuzz-flusso_diretto PRIVATE ${client}/include ${client}/src)
