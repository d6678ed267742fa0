# The list of opened files read back at start, and its sweep.
qv_fuzz(aperti morvane_desktop)
