# lld links the large test programs several times faster than the default linker, with the
# same result; the set-up script installs it, and a machine without it keeps the default.
include(CheckLinkerFlag)
check_linker_flag(CXX -fuse-ld=lld QV_HAVE_LLD)
if(QV_HAVE_LLD)
  add_link_options(-fuse-ld=lld)
endif()
