# The start's removal of what interrupted exports left, over the store's folder helper.
qv_fuzz(esportazioni_interrotte qv::qv_client)
