#pragma once
// Stories as this device's siblings need to know of them. This device carries no stories yet:
// it tells none it could show them, and has nothing to announce.

#include <memory>

namespace qv::client {

struct Engine;

bool stories_capability_flag(Engine& engine);

// Announces the capability once it is due; holds the engine only weakly.
void start_stories_announcement(std::weak_ptr<Engine> engine);

}  // namespace qv::client
