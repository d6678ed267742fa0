# The key envelope's reader alone: linking the desktop library would build the whole engine here.
qv_fuzz(involucro qv::qv_crypto)
qv_fuzz_reads(involucro morvane_desktop ${PROJECT_SOURCE_DIR}/src/custodia/involucro.cpp)
target_include_directories(fuzz-involucro PRIVATE ${PROJECT_SOURCE_DIR}/src)
