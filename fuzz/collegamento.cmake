qv_fuzz(collegamento qv::qv_protocol)
