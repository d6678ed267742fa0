# The check of a peer's certificate against its description, over GStreamer's SDP reader.
pkg_check_modules(GST_SDP REQUIRED IMPORTED_TARGET gstreamer-sdp-1.0)
qv_fuzz(impronta_del_pari morvane_desktop PkgConfig::GST_SDP)
