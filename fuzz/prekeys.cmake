qv_fuzz(prekeys qv::qv_protocol)
