qv_fuzz(web_links qv::qv_regole)
