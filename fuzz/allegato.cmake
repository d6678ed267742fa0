qv_fuzz(allegato qv::qv_protocol)
