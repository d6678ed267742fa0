qv_fuzz(mls_message qv::qv_mls)
