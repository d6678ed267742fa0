qv_fuzz(record_gruppo qv::qv_protocol)
