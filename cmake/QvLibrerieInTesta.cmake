# qv_libraries_searched_first(<target> <soname>...)
# Names the given shared libraries first among the program's own, in the order given.
#
# The dynamic linker looks every symbol a library needs up through the loaded objects in their
# load order, the program first, then its own libraries, then theirs, breadth-first. WebKit's
# libraries are bound at load, not on first call, and among the 150 or so objects they bring in
# some lie far down the order and are bound to very often: a speech voice binds some 31,000 of
# its own symbols, each looked up through about a hundred objects before it. Named first, each
# lookup ends in a few steps, and the program reaches `main` some 30 ms sooner.
#
# The order changes which library a symbol binds to only where two of them define it: keep a
# library after those it yields to (libm before libc, which both define frexp and the like). The
# list is the libraries most bound to, in that order, as
#   LD_DEBUG=bindings morvane-desktop --x 2>&1 | grep -o 'to [^ ]* \[0\]' | sort | uniq -c | sort -rn
# counts them. A library this machine lacks is left out: it is not loaded either.
function(qv_libraries_searched_first target)
  set(opzioni "")
  foreach(soname IN LISTS ARGN)
    find_library(qv_libreria_${soname} NAMES ${soname} NO_CACHE)
    if(qv_libreria_${soname})
      list(APPEND opzioni "-l:${soname}")
    endif()
  endforeach()
  if(opzioni)
    # Link options come before the program's objects and libraries, so these are named first;
    # they are named even though the program calls none of them itself.
    target_link_options(${target} PRIVATE LINKER:--push-state,--no-as-needed ${opzioni} LINKER:--pop-state)
  endif()
endfunction()
