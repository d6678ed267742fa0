qv_fuzz(messa_in_servizio qv::qv_protocol)
