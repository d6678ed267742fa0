qv_fuzz(ratchet_header qv::qv_protocol)
