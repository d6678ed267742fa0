qv_fuzz(address qv::qv_protocol)
