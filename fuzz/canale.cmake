# The data channel's readers; the channel-opening messages' reader is one of its own sources.
qv_fuzz(canale qv::qv_canale)
target_include_directories(fuzz-canale PRIVATE ${PROJECT_SOURCE_DIR}/libs/qv-canale/src)
