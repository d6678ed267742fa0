# The command arguments' reader alone: linking the desktop library would build the whole engine here.
qv_fuzz(argomenti qv::qv_protocol)
qv_fuzz_reads(argomenti morvane_desktop ${PROJECT_SOURCE_DIR}/src/comandi/argomenti.cpp
              ${PROJECT_SOURCE_DIR}/src/comandi/invocazione.cpp ${PROJECT_SOURCE_DIR}/src/comandi/stati.cpp)
target_include_directories(fuzz-argomenti PRIVATE ${PROJECT_SOURCE_DIR}/src)
