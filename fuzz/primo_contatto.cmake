qv_fuzz(primo_contatto qv::qv_protocol)
