# The call router over both call cells, whose hosts and timers the target keeps on its own thread.
qv_fuzz(router morvane_desktop)
