qv_bench(conversation_clear qv::qv_store)
