# The command arguments' reader.
qv_fuzz(argomenti morvane_desktop)
