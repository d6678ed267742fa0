#pragma once
// The facade's client of the open core, for the client commands: the not-ready error otherwise.
// Light on purpose: every command includes it, and none needs the core's state to reach its client.

#include <expected>
#include <memory>

#include "nucleo/guaio.hpp"

namespace qv::client {
class Client;
}  // namespace qv::client

namespace qv::desktop {

class Client;
class Nucleo;

// The handle is held for the command's whole body and dropped with it.
struct ClientAperto {
  std::shared_ptr<Client> adattatore;
  qv::client::Client& client;
};

[[nodiscard]] std::expected<ClientAperto, Guaio> open_facade_client(const Nucleo& nucleo);

}  // namespace qv::desktop
