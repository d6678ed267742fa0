#pragma once
// The program's heap. glibc gives each thread that allocates an arena of its own, up to eight per
// core, and keeps the pages freed in each until they are asked back: after a burst of messages
// the program held several times its live data, spread over some twenty arenas, each with a
// live chunk here and there that kept its free pages from going back.

namespace qv::desktop {

// Before the program starts its first thread: every thread then shares two arenas.
void bound_heap_arenas();
// The free pages of every arena back to the system, once a burst of work has settled.
void give_back_free_heap();

}  // namespace qv::desktop
