qv_fuzz(importo_archivio qv::qv_export qv::qv_store)
