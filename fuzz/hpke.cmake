qv_fuzz(hpke qv::qv_mls qv::qv_crypto)
