# The draft commands' bodies through the desktop's dispatch, over a core whose engine holds an
# account and its contacts, opened by the desktop tests' own fixture.
qv_fuzz(bozze morvane_desktop)
target_include_directories(fuzz-bozze PRIVATE ${PROJECT_SOURCE_DIR}/src/tests)
