qv_fuzz(stored_records qv::qv_protocol)
