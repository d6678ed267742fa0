# The store's open over files the input writes, in a folder of its own per run.
qv_fuzz(magazzino_su_file qv::qv_store)
