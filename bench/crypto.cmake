qv_bench(crypto qv::qv_protocol qv::qv_crypto PkgConfig::SODIUM)
