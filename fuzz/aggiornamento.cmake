# The updater's readers alone: linking the desktop library would build the whole engine here.
qv_fuzz(aggiornamento qv::qv_protocol)
qv_fuzz_reads(aggiornamento morvane_desktop ${PROJECT_SOURCE_DIR}/src/aggiornamento/manifesto.cpp
              ${PROJECT_SOURCE_DIR}/src/aggiornamento/minisign.cpp ${PROJECT_SOURCE_DIR}/src/aggiornamento/versione.cpp)
target_include_directories(fuzz-aggiornamento PRIVATE ${PROJECT_SOURCE_DIR}/src)
