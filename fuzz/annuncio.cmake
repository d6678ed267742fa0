# The carrier's reader of announcements, which reads through the store's link-free folder.
qv_fuzz(annuncio qv::qv_vicini)
