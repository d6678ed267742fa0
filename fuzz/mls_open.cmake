qv_fuzz(mls_open qv::qv_mls)
