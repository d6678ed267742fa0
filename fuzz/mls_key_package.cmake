qv_fuzz(mls_key_package qv::qv_mls)
