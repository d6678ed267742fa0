#pragma once
// A group's recorded changes taken up where they were left, oldest epoch first: claimed, landed
// and delivered, or removed when the service refused them; the run stops at the first change
// that cannot go on now. The session and every group operation run it first.

#include <expected>
#include <optional>
#include <string>

#include <boost/asio/awaitable.hpp>

#include "qv/client/gruppi.hpp"
#include "qv/client/errore/client_error.hpp"

namespace qv::client {
struct Engine;
}

namespace qv::client::gruppi {

struct EsitoDellAvanzamento {
  // Stopped: work on the group cannot go on now, and this says why; it is no failure of the call.
  std::optional<ClientError> fermo;

  bool fatto() const { return !fermo; }
  bool operator==(const EsitoDellAvanzamento&) const = default;
};

[[nodiscard]] boost::asio::awaitable<std::expected<EsitoDellAvanzamento, ClientError>> advance_transitions(
    Engine& engine, std::string group_id);

}  // namespace qv::client::gruppi
