# The store's record descriptions are headers: the store library itself is not linked.
qv_fuzz(store_records qv::qv_protocol)
target_include_directories(fuzz-store_records PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-store/include)
