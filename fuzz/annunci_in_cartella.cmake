# The carrier's read of the shared folder, over entries the input makes, through the store's
# link-free folder.
qv_fuzz(annunci_in_cartella qv::qv_vicini)
