# The announcements' reader is one source of the carrier's library, which needs the client; it reads
# through the store's link-free folder.
set(vicini ${PROJECT_SOURCE_DIR}/libs/qv-vicini)
qv_fuzz(annuncio qv::qv_store qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(annuncio qv::qv_vicini ${vicini}/src/annuncio.cpp)
target_include_directories(fuzz-annuncio PRIVATE ${vicini}/include ${PROJECT_SOURCE_DIR}/libs/qv-client/include)
