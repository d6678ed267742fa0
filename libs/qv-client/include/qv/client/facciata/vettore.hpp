#pragma once
// The engine as the carrier of direct streams holds it: weakly, since the engine's own tasks may
// outlive the carrier, and met only through qv/client/diretto/vettore.hpp.

#include <memory>

namespace qv::client {

class Client;
struct Engine;

[[nodiscard]] std::weak_ptr<Engine> carrier_engine(Client& client);

}  // namespace qv::client
