# The readers of this PC's small files alone: linking the desktop library would build the whole
# engine here.
set(desktop ${PROJECT_SOURCE_DIR}/src)
qv_fuzz(file_del_pc qv::qv_store qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(file_del_pc morvane_desktop ${desktop}/nucleo/impostazioni_pc.cpp ${desktop}/nucleo/percorsi.cpp
               ${desktop}/viste/aperti.cpp ${desktop}/custodia/file_di_custodia.cpp ${desktop}/custodia/involucro.cpp
               ${desktop}/sistema/file_privato.cpp ${desktop}/sistema/cartella_riservata.cpp)
target_include_directories(fuzz-file_del_pc PRIVATE ${desktop})
