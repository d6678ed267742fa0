qv_fuzz(archivio qv::qv_export)
