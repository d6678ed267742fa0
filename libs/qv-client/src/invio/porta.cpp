/*
 * Implements the sending interface by forwarding to send_to_peer, after turning the engine's own
 * handle into an owning one, which fails with non_connesso when the engine is closing.
 */
#include "qv/client/invio.hpp"

#include "qv/client/engine.hpp"
#include "invio/ingresso.hpp"

namespace qv::client {

namespace {

class PercorsoDiInvio final : public PortaDiInvio {
 public:
  boost::asio::awaitable<std::expected<std::string, ClientError>> send(Engine& engine, SendRequest request) override {
    auto handle = engine.self.lock();
    // Only a closing client has no handle left.
    if (!handle) co_return std::unexpected(errore<Codice::non_connesso>());
    // The handle moves into the send, which then holds the engine itself.
    auto sent = co_await send_to_peer(std::move(handle), std::move(request));
    co_return sent;
  }
};

}  // namespace

std::shared_ptr<PortaDiInvio> sending_path() { return std::make_shared<PercorsoDiInvio>(); }

}  // namespace qv::client
