qv_fuzz(mls_tree qv::qv_mls)
