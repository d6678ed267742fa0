# The group layer's readers of what members send: leaf credentials, rules, KeyPackages, message
# bodies, re-entry requests and the stored participant. For fuzzing, the layer's sources compile
# here once, for this target and the ones that receive what members send through the layer
# (gruppi_apertura, gruppi_ricezione, gruppi_ingresso), so that none builds the client library;
# the replay build links that library instead.
# The layer's headers sit beside its sources, and the targets read them there.
set(client ${PROJECT_SOURCE_DIR}/libs/qv-client)
set(gruppi_mls ${client}/src/gruppi/mls)
if(QV_BUILD_FUZZ)
  add_library(qv_fuzz_gruppi_mls OBJECT
    ${gruppi_mls}/errore.cpp ${gruppi_mls}/membro.cpp ${gruppi_mls}/legame.cpp ${gruppi_mls}/partecipante.cpp
    ${gruppi_mls}/corpo.cpp ${gruppi_mls}/gruppo.cpp ${gruppi_mls}/lavori_in_parallelo.cpp ${gruppi_mls}/diritti.cpp
    ${gruppi_mls}/pacchetti.cpp ${gruppi_mls}/sostituzioni.cpp ${gruppi_mls}/rientro.cpp ${gruppi_mls}/ricezione.cpp
    ${gruppi_mls}/ingresso.cpp)
  target_include_directories(qv_fuzz_gruppi_mls PUBLIC ${client}/include ${client}/src)
  target_link_libraries(qv_fuzz_gruppi_mls PUBLIC qv::qv_mls qv::qv_store qv::qv_protocol qv::qv_esecuzione
                        PRIVATE qv_warnings)
else()
  # The replay build links the client library the tests build anyway (see qv_fuzz_reads).
  add_library(qv_fuzz_gruppi_mls INTERFACE)
  target_include_directories(qv_fuzz_gruppi_mls INTERFACE ${client}/src)
  target_link_libraries(qv_fuzz_gruppi_mls INTERFACE qv::qv_client qv::qv_mls)
endif()
qv_fuzz(gruppi_mls qv_fuzz_gruppi_mls)
