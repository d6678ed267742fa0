qv_bench(ricezione qv::qv_client)
