qv_fuzz(rientro qv::qv_protocol)
