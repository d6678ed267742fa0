qv_fuzz(kt qv::qv_protocol)
