qv_fuzz(involucro morvane_desktop)
