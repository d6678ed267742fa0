qv_bench(conversazioni qv::qv_client)
