#pragma once
// The engine behind a client, for the library's own units: the public header keeps it to
// itself, so that the desktop goes through the facade's entries.

#include <memory>

#include "qv/client/client.hpp"

namespace qv::client {

struct EngineAccess {
  static Engine& engine(const Client& client) { return *client.engine_; }
  static const std::shared_ptr<Engine>& shared(const Client& client) { return client.engine_; }
};

inline Engine& engine_of(const Client& client) { return EngineAccess::engine(client); }
inline const std::shared_ptr<Engine>& shared_engine_of(const Client& client) { return EngineAccess::shared(client); }

}  // namespace qv::client
