qv_bench(frames qv::qv_protocol qv::qv_crypto)
qv_coroutine_frames(bench-frames)
