# The store's link-free folder helper, over folders whose entries the input makes.
qv_fuzz(cartella_senza_link qv::qv_store)
