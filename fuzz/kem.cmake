qv_fuzz(kem qv::qv_crypto)
