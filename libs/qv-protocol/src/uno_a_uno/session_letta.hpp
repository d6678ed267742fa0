#pragma once
// What every stored session is read back as, whichever form it was stored in.

#include "qv/protocol/uno_a_uno/session.hpp"

namespace qv::protocol {

// A session on the public binding may use every capability, and one that has heard from its peer
// keeps no initial message and no older session.
void settle_read_session(OneToOneSession& session);

}  // namespace qv::protocol
