qv_fuzz(envelope_payload qv::qv_protocol qv::qv_crypto)
