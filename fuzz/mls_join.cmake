qv_fuzz(mls_join qv::qv_mls)
