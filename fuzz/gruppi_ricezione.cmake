# Read over the group layer, as gruppi_mls.cmake declares it.
qv_fuzz(gruppi_ricezione qv_fuzz_gruppi_mls)
