qv_fuzz(mls_group qv::qv_mls)
