# The key envelope's reader.
qv_fuzz(involucro morvane_desktop)
