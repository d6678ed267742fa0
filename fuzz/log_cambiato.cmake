# The store's log changed under the open store, then copied into its file by the store's own
# functions.
qv_fuzz(log_cambiato qv::qv_store)
