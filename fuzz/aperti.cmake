# The list of opened files read back at start, and its sweep, over the registry's own sources
# and those they call, so that the target does not build the desktop library.
set(desktop ${PROJECT_SOURCE_DIR}/src)
qv_fuzz(aperti qv::qv_store qv::qv_protocol qv::qv_crypto)
qv_fuzz_reads(aperti morvane_desktop ${desktop}/viste/aperti.cpp ${desktop}/custodia/file_di_custodia.cpp
              ${desktop}/custodia/involucro.cpp ${desktop}/sistema/file_privato.cpp
              ${desktop}/sistema/cartella_riservata.cpp)
target_include_directories(fuzz-aperti PRIVATE ${desktop})
