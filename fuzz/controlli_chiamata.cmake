qv_fuzz(controlli_chiamata qv::qv_chiamata)
