qv_fuzz(account_keys qv::qv_protocol)
