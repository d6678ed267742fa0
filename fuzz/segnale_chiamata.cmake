qv_fuzz(segnale_chiamata qv::qv_protocol)
