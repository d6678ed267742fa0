#pragma once
// Direct channels to nearby devices of the user's contacts. This device carries none yet:
// direct delivery is never ready, so every copy takes the service's road.

namespace qv::client {

struct Engine;

bool direct_delivery_active(Engine& engine);

}  // namespace qv::client
