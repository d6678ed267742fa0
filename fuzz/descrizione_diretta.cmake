# The direct-file channel's checks of a peer's description, over the channel and the candidate
# rules; its header sits beside the client's sources.
qv_fuzz(descrizione_diretta qv::qv_client)
target_include_directories(fuzz-descrizione_diretta PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
