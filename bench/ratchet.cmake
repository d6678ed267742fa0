qv_bench(ratchet qv::qv_protocol qv::qv_crypto)
