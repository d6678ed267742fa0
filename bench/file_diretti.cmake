# An attachment's pieces served and fetched over the direct file channel, against the bare
# usrsctp and OpenSSL DTLS pair; the pieces' loops are the client's own, hence the whole client.
qv_bench(file_diretti qv::qv_client OpenSSL::SSL OpenSSL::Crypto PkgConfig::QV_BENCH_USRSCTP)
target_sources(bench-file_diretti PRIVATE coppia_nuda.cpp)
target_include_directories(bench-file_diretti PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
