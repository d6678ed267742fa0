qv_fuzz(text_encoding qv::qv_regole)
