# The fault reports' scrubbing, device context and queue.
qv_fuzz(guasti qv::qv_client)
