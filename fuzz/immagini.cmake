# Pictures from peers reach the decoders. Their three sources compile here with the formats'
# libraries, so the target does not build the client library.
find_package(JPEG REQUIRED)
find_package(PNG REQUIRED)
find_package(GIF REQUIRED)
pkg_check_modules(FUZZ_WEBP REQUIRED IMPORTED_TARGET libwebp libwebpdemux)
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(immagini qv::qv_protocol JPEG::JPEG PNG::PNG GIF::GIF PkgConfig::FUZZ_WEBP)
qv_fuzz_reads(immagini qv::qv_client ${client}/src/allegati/decodifica.cpp ${client}/src/allegati/formati.cpp
                                     ${client}/src/allegati/foto_profilo.cpp)
target_include_directories(fuzz-immagini PRIVATE ${client}/include ${client}/src
                                                 ${PROJECT_SOURCE_DIR}/libs/qv-store/include
                                                 ${PROJECT_SOURCE_DIR}/libs/qv-esecuzione/include)
# A picture within the limits still means millions of pixels composited and shrunk; unoptimised,
# one of them outlasts the smoke run's time for an input.
target_compile_options(fuzz-immagini PRIVATE -O1)
