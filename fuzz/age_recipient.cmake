qv_fuzz(age_recipient qv::qv_crypto)
