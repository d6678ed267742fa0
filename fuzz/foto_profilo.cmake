qv_fuzz(foto_profilo qv::qv_protocol)
