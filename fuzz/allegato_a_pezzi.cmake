qv_fuzz(allegato_a_pezzi qv::qv_protocol)
