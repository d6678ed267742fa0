qv_bench(adesivi qv::qv_store)
