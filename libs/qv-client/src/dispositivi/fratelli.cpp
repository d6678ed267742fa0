#include "qv/client/dispositivi/fratelli.hpp"

#include "dispositivi/comune.hpp"

namespace qv::client {

boost::asio::awaitable<std::expected<void, ClientError>> sync_own_devices(Engine&) {
  co_return std::unexpected(errore<Codice::non_connesso>());
}

}  // namespace qv::client
