# Read over the group layer's sources, as gruppi_mls.cmake compiles them.
qv_fuzz(gruppi_apertura qv_fuzz_gruppi_mls)
