# The stored marker's reader; its header sits beside the client's sources.
qv_fuzz(segno_della_busta qv::qv_client)
target_include_directories(fuzz-segno_della_busta PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
