qv_fuzz(name_list qv::qv_protocol)
