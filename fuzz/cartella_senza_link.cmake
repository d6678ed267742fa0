# The store's link-free folder helper alone, over folders whose entries the input makes.
qv_fuzz(cartella_senza_link qv::qv_crypto)
qv_fuzz_reads(cartella_senza_link qv::qv_store ${PROJECT_SOURCE_DIR}/libs/qv-store/src/base/cartella_senza_link.cpp)
target_include_directories(fuzz-cartella_senza_link PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-store/include)
