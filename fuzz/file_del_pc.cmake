# The readers of this PC's small files.
qv_fuzz(file_del_pc morvane_desktop)
