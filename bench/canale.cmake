# The direct file's channel, socket filter and pump included, against the bare usrsctp and
# OpenSSL DTLS pair; the channel's one source is built in rather than the whole client linked.
qv_bench(canale qv::qv_canale qv::qv_regole qv::qv_crypto OpenSSL::SSL OpenSSL::Crypto PkgConfig::QV_BENCH_USRSCTP)
target_sources(bench-canale PRIVATE coppia_nuda.cpp ${PROJECT_SOURCE_DIR}/libs/qv-client/src/diretto/canale_file.cpp)
target_include_directories(bench-canale PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
