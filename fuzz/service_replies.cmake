qv_fuzz(service_replies qv::qv_protocol)
