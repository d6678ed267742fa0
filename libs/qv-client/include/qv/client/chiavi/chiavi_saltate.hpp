#pragma once
// Message keys kept for messages that never arrived are dropped once they are old, swept
// through every stored session each time the service confirms our authentication.

namespace qv::client {

struct Engine;

// Failures are only logged: a session left unpruned is pruned at the next sweep.
void prune_session_skipped_keys(Engine& engine);

}  // namespace qv::client
