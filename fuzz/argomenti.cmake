qv_fuzz(argomenti morvane_desktop)
