# The direct stream's readers alone: its opening, its sealed frames, and the messages of a file
# channel's piece exchange. Linking the client library would build the whole engine here.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(flusso_diretto qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(flusso_diretto qv::qv_client ${client}/src/diretto/stretta_di_mano.cpp ${client}/src/diretto/frame_sigillati.cpp
              ${client}/src/diretto/messaggi_dei_pezzi.cpp)
target_include_directories(fuzz-flusso_diretto PRIVATE ${client}/include ${client}/src)
