qv_bench(mls qv::qv_mls)
