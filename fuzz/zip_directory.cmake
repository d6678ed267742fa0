qv_fuzz(zip_directory qv::qv_regole)
