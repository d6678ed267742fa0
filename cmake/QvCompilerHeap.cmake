# GCC collects its garbage whenever its heap has grown by the larger of its live size and a floor
# of at most 128 MB, and each collection walks the whole heap, the client's precompiled headers
# (600 MB) included. With the floor at 2 GB most units never collect: about 6 % less compile time
# over the tree, for under a tenth more memory at a unit's peak, sanitizers included.
add_compile_options("$<$<COMPILE_LANG_AND_ID:CXX,GNU>:--param=ggc-min-heapsize=2097152>"
                    "$<$<COMPILE_LANG_AND_ID:C,GNU>:--param=ggc-min-heapsize=2097152>")
