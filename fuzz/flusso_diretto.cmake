# The direct stream's readers: its opening, its sealed frames, and the messages of a file
# channel's piece exchange; their headers sit beside the client's sources.
qv_fuzz(flusso_diretto qv::qv_client)
target_include_directories(fuzz-flusso_diretto PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
