# The STUN answers and requests a direct file's socket takes, and the STUN servers' URLs; their
# headers sit beside the client's sources.
qv_fuzz(stun qv::qv_client)
target_include_directories(fuzz-stun PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
