#include "sistema/mucchio.hpp"

#include <malloc.h>

namespace qv::desktop {

void bound_heap_arenas() { mallopt(M_ARENA_MAX, 2); }

void give_back_free_heap() { malloc_trim(0); }

}  // namespace qv::desktop
