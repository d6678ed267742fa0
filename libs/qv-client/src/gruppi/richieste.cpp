#include "qv/client/gruppi/richieste.hpp"

// g++ 12 takes the awaitable frame's own sized operator delete for a mismatch in these coroutines.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace qv::client {

ClientError unknown_group() { return errore<Codice::gruppo>("gruppo sconosciuto"); }

boost::asio::awaitable<std::expected<void, ClientError>> handle_group_link_request(Engine&, protocol::IdentityAddress,
                                                                                   std::string, std::string,
                                                                                   std::string) {
  co_return std::unexpected(unknown_group());
}

boost::asio::awaitable<std::expected<void, ClientError>> handle_rientro_request(Engine&, protocol::IdentityAddress,
                                                                                std::string) {
  co_return std::unexpected(unknown_group());
}

}  // namespace qv::client
