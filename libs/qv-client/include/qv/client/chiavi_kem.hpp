#pragma once

namespace qv::client {

// Whether a session's KEM keys are those the store holds for the pair, the session having been
// read in the same transaction and its keys left as they were read: only its head is then
// written again.
enum class ChiaviKem { cambiate, come_salvate };

}  // namespace qv::client
