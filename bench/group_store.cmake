qv_bench(group_store qv::qv_store)
