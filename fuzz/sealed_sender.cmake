qv_fuzz(sealed_sender qv::qv_protocol qv::qv_crypto)
