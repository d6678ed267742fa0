# The updater's readers: the manifest, its minisign signature and the versions.
qv_fuzz(aggiornamento morvane_desktop)
