qv_bench(stream qv::qv_protocol qv::qv_crypto)
