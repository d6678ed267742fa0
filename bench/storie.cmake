qv_bench(storie qv::qv_client)
