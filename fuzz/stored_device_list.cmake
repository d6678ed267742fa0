# The engine's reader of its stored device lists lives among the receiving code, which needs the
# whole client library (built for the tests and for the commands' target in any case).
qv_fuzz(stored_device_list qv::qv_client)
target_include_directories(fuzz-stored_device_list PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
