find_package(ZLIB REQUIRED)
qv_fuzz(zip_directory qv::qv_regole ZLIB::ZLIB)
