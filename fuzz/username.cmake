qv_fuzz(username qv::qv_protocol)
