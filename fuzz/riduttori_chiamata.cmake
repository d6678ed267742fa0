qv_fuzz(riduttori_chiamata qv::qv_chiamata)
