# The group layer's readers of what members send: leaf credentials, rules, KeyPackages, message
# bodies, re-entry requests and the stored participant. Their sources compile here, so the target does not build
# the client library.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
qv_fuzz(gruppi_mls qv::qv_mls qv::qv_store qv::qv_protocol)
target_sources(fuzz-gruppi_mls PRIVATE ${client}/src/gruppi/mls/errore.cpp ${client}/src/gruppi/mls/membro.cpp
                                       ${client}/src/gruppi/mls/legame.cpp ${client}/src/gruppi/mls/partecipante.cpp
                                       ${client}/src/gruppi/mls/corpo.cpp)
target_include_directories(fuzz-gruppi_mls PRIVATE ${client}/include)
