qv_bench(frames qv::qv_protocol qv::qv_crypto)
