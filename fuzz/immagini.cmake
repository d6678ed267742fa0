# Pictures from peers reach the decoders; their header sits beside the client's sources. The
# seeds are written by the formats' own encoders.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
pkg_check_modules(FUZZ_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
qv_fuzz(immagini qv::qv_client JPEG::JPEG PNG::PNG GIF::GIF PkgConfig::FUZZ_WEBP)
target_include_directories(fuzz-immagini PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
# A picture within the limits still means millions of pixels composited and shrunk; unoptimised,
# one of them outlasts the smoke run's time for an input.
target_compile_options(fuzz-immagini PRIVATE -O1)
