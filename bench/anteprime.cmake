find_package(JPEG REQUIRED)
qv_bench(anteprime qv::qv_client JPEG::JPEG)
