# The start's taking of the file a seal note names, over the client library: the note read back
# from the store, the check of its path, and the file opened and sealed as its upload does.
qv_fuzz(percorso_del_sigillo qv::qv_client)
target_include_directories(fuzz-percorso_del_sigillo PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
