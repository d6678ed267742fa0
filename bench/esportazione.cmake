qv_bench(esportazione qv::qv_export qv::qv_store PkgConfig::SODIUM)
