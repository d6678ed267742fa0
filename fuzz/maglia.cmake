qv_fuzz(maglia qv::qv_chiamata)
