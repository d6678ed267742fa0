qv_bench(uscita qv::qv_client)
