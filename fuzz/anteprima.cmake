qv_fuzz(anteprima qv::qv_regole)
