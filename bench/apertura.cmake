qv_bench(apertura qv::qv_client)
