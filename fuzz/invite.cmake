qv_fuzz(invite qv::qv_protocol)
