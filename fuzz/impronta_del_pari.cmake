# The check of a peer's certificate against its description alone, over GStreamer's SDP reader:
# linking the desktop library would build the whole engine here.
pkg_check_modules(GST_SDP REQUIRED IMPORTED_TARGET gstreamer-sdp-1.0)
qv_fuzz(impronta_del_pari qv::qv_canale qv::qv_regole PkgConfig::GST_SDP)
qv_fuzz_reads(impronta_del_pari morvane_desktop ${PROJECT_SOURCE_DIR}/src/sistema/webrtc/impronta_del_pari.cpp)
target_include_directories(fuzz-impronta_del_pari PRIVATE ${PROJECT_SOURCE_DIR}/src)
