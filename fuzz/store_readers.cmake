qv_fuzz(store_readers qv::qv_store)
