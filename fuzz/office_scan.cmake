qv_fuzz(office_scan qv::qv_regole)
