qv_fuzz(json qv::qv_protocol)
