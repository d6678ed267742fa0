qv_bench(registro_chiamate qv::qv_client)
