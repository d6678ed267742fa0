# lld links the large test programs several times faster than the default linker, with the
# same result; the set-up script installs it, and a machine without it keeps the default.
# lld 16, where it is installed, writes compressed debug sections on all cores (lld 14 on one).
include(CheckLinkerFlag)
find_program(QV_LLD_16 ld.lld PATHS /usr/lib/llvm-16/bin NO_DEFAULT_PATH)
if(QV_LLD_16)
  get_filename_component(qv_lld_dir ${QV_LLD_16} DIRECTORY)
  set(qv_lld_options -B${qv_lld_dir} -fuse-ld=lld)
else()
  set(qv_lld_options -fuse-ld=lld)
endif()
check_linker_flag(CXX "${qv_lld_options}" QV_HAVE_LLD)
if(QV_HAVE_LLD)
  add_link_options(${qv_lld_options})
endif()

# A full build with the sanitizers would otherwise need some 30 GB of disk, more than a machine
# of this kind may have free: the libraries' archives only name their objects (thin archives,
# read in place by the linker), and debug sections are written compressed, in the objects as in
# the programs (GCC's libbacktrace, the sanitizers' symbolizer and gdb read them so).
foreach(lang C CXX)
  set(CMAKE_${lang}_ARCHIVE_CREATE "<CMAKE_AR> qc --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
  set(CMAKE_${lang}_ARCHIVE_APPEND "<CMAKE_AR> q --thin <TARGET> <LINK_FLAGS> <OBJECTS>")
endforeach()
include(CheckCXXCompilerFlag)
check_cxx_compiler_flag(-gz=zlib QV_HAVE_COMPRESSED_DEBUG)
if(QV_HAVE_COMPRESSED_DEBUG)
  add_compile_options(-gz=zlib)
  add_link_options(-gz=zlib)
endif()
