qv_fuzz(message_body qv::qv_protocol)
