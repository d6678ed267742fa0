# The direct file's channel, socket filter and pump included, against a bare usrsctp and OpenSSL
# DTLS pair; the channel's one source is built in rather than the whole client linked.
pkg_check_modules(QV_BENCH_USRSCTP REQUIRED IMPORTED_TARGET usrsctp)
qv_bench(canale qv::qv_canale qv::qv_regole qv::qv_crypto OpenSSL::SSL OpenSSL::Crypto PkgConfig::QV_BENCH_USRSCTP)
target_sources(bench-canale PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src/diretto/canale_file.cpp)
target_include_directories(bench-canale PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
