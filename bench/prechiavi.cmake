qv_bench(prechiavi qv::qv_trasporto)
