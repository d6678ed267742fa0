qv_bench(trust qv::qv_protocol)
