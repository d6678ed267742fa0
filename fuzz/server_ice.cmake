# The ICE server addresses the service hands over, as the call window's stack takes them, alone:
# linking the desktop library would build the whole engine here.
qv_fuzz(server_ice qv::qv_protocol)
qv_fuzz_reads(server_ice morvane_desktop ${PROJECT_SOURCE_DIR}/src/sistema/webrtc/server_ice.cpp)
target_include_directories(fuzz-server_ice PRIVATE ${PROJECT_SOURCE_DIR}/src)
