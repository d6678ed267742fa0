qv_fuzz(link_gruppo qv::qv_protocol)
