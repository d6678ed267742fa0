qv_bench(kem qv::qv_protocol qv::qv_crypto)
