qv_fuzz(store_records qv::qv_store)
