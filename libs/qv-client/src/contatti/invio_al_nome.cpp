#include "qv/client/contatti/invio_al_nome.hpp"

#include "qv/client/engine.hpp"
#include "qv/client/errore/conversioni.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/contatti/contatti.hpp"

namespace qv::client {

namespace {
class NessunInvio final : public InvioAlNome {
 public:
  std::expected<void, ClientError> send_message_body(Engine&, std::string_view, const protocol::MessageBody&) override {
    return std::unexpected(errore<Codice::non_connesso>());
  }
};
}  // namespace

std::shared_ptr<InvioAlNome> no_sending_yet() { return std::make_shared<NessunInvio>(); }

std::expected<void, ClientError> nudge_peer_by_username(Engine& engine, std::string_view peer) {
  std::string username;
  {
    auto store = engine.store.lock();
    auto contact = store::get_contact(*store, peer);
    if (!contact) return std::unexpected(client_error_from_store(contact.error()));
    if (!*contact) return {};
    username = (*contact)->username;
  }
  auto normalized = protocol::normalize_username(username);
  if (!normalized) return {};
  return engine.sending->send_message_body(engine, *normalized,
                                           protocol::MessageBody{protocol::MessageBody::Typing{false}});
}

}  // namespace qv::client
