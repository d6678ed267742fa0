# The lists' readers alone: linking the desktop library would build the whole engine here.
qv_fuzz(liste qv::qv_protocol qv::qv_regole)
qv_fuzz_reads(liste morvane_desktop ${PROJECT_SOURCE_DIR}/src/viste/liste.cpp)
target_include_directories(fuzz-liste PRIVATE ${PROJECT_SOURCE_DIR}/src)
