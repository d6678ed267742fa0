# The lists' readers.
qv_fuzz(liste morvane_desktop)
