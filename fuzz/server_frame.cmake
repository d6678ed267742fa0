qv_fuzz(server_frame qv::qv_protocol)
