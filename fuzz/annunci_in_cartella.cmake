# The carrier's read of the shared folder, over entries the input makes: the reader is one source
# of the carrier's library, and reads through the store's link-free folder.
set(vicini ${PROJECT_SOURCE_DIR}/libs/qv-vicini)
qv_fuzz(annunci_in_cartella qv::qv_store qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(annunci_in_cartella qv::qv_vicini ${vicini}/src/annuncio.cpp)
target_include_directories(fuzz-annunci_in_cartella PRIVATE ${vicini}/include ${PROJECT_SOURCE_DIR}/libs/qv-client/include)
