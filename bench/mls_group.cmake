qv_bench(mls_group qv::qv_mls qv::qv_esecuzione)
