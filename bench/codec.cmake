qv_bench(codec qv::qv_protocol)
