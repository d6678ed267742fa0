# The group layer's readers of what members send: leaf credentials, rules, KeyPackages, message
# bodies, re-entry requests and the stored participant. The layer's headers sit beside its
# sources, and the targets that drive it read them there (gruppi_apertura, gruppi_ricezione,
# gruppi_ingresso link this too).
add_library(qv_fuzz_gruppi_mls INTERFACE)
target_include_directories(qv_fuzz_gruppi_mls INTERFACE ${PROJECT_SOURCE_DIR}/libs/qv-client/src)
target_link_libraries(qv_fuzz_gruppi_mls INTERFACE qv::qv_client qv::qv_mls)
qv_fuzz(gruppi_mls qv_fuzz_gruppi_mls)
