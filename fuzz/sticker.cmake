qv_fuzz(sticker qv::qv_store)
