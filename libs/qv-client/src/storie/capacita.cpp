#include "qv/client/storie/capacita.hpp"

namespace qv::client {

bool stories_capability_flag(Engine&) { return false; }

// Without the capability no announcement is ever due.
void start_stories_announcement(std::weak_ptr<Engine>) {}

}  // namespace qv::client
