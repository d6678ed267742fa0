# The upload resume's check of a blob the service says it holds, over the client library: the
# check reads the local copy through the media folder and asks the service through the API client.
qv_fuzz(gia_tenuto qv::qv_client)
target_include_directories(fuzz-gia_tenuto PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
