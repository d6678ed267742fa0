qv_bench(message_store qv::qv_store)
