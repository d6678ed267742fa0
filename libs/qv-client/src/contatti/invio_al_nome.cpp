/*
 * Sends a Typing{false} message to a peer at the username stored in its contact record. The store
 * is locked only while that name is read and is free again before the coroutine suspends in the
 * send.
 */
#include "qv/client/contatti.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/client/richiesta_di_invio.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {

boost::asio::awaitable<std::expected<void, ClientError>> nudge_peer_by_username(Engine& engine, std::string_view peer) {
  std::string username;
  {
    auto store = engine.store.lock();
    auto contact = store::get_contact(*store, peer);
    if (!contact) co_return std::unexpected(client_error_from_store(contact.error()));
    // An unknown contact, like a username that does not normalize below, ends in success with
    // nothing sent. The caller gets an error only from the store or from the send itself.
    if (!*contact) co_return std::expected<void, ClientError>{};
    username = (*contact)->username;
  }
  auto normalized = protocol::normalize_username(username);
  if (!normalized) co_return std::expected<void, ClientError>{};
  SendRequest request{SendTarget{SendTarget::ByName{std::move(*normalized)}},
                      protocol::MessageBody{protocol::MessageBody::Typing{false}}};
  auto sent = co_await engine.porta_di_invio->send(engine, std::move(request));
  if (!sent) co_return std::unexpected(std::move(sent.error()));
  co_return std::expected<void, ClientError>{};
}

}  // namespace qv::client
