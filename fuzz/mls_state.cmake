qv_fuzz(mls_state qv::qv_mls)
