#pragma once
// The two process-wide locks of group links, one for every engine of the process. The held-back
// entries' lock keeps the handling of requests through a link, the maintenance round's link step
// and the pass over requests put off from overlapping; the group link lock, taken inside it,
// also keeps a link's revocation apart from all of them. Both come before the clients lock file
// and the group operations lock (stato_mls.hpp).

#include "qv/esecuzione/turno.hpp"

namespace qv::client::gruppi {

esecuzione::Turno& deferred_entries_lock();
esecuzione::Turno& group_link_lock();

}  // namespace qv::client::gruppi
