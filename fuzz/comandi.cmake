# The page's commands through the desktop's dispatch, over a core opened by the desktop tests'
# own fixture.
qv_fuzz(comandi morvane_desktop)
target_include_directories(fuzz-comandi PRIVATE ${PROJECT_SOURCE_DIR}/src/tests)
