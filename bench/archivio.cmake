qv_bench(archivio qv::qv_export qv::qv_crypto PkgConfig::CBOR PkgConfig::SODIUM)
