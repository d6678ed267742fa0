qv_bench(store qv::qv_store)
