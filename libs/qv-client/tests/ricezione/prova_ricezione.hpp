#pragma once
// What the receiving tests share: a client ready to receive, its deliveries and what they left.

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/ricezione/ingresso.hpp"
#include "qv/prova/ricezione.hpp"
#include "qv/store/messaggi/cronologia.hpp"

namespace qv::client::test {

using prova::Dispositivo;
using prova::ElaborazioneDiProva;
using prova::Guasto;
using prova::kFirmata;
using prova::kKem;
using prova::kUnaVolta;
using prova::prepara;
using prova::Scrivente;

struct Ricevente {
  Ricevente() {
    client.engine().ricezione.elaborazione = elaborazione;
    bundle = prepara(client.engine(), io);
  }
  Engine& engine() { return client.engine(); }

  [[nodiscard]] std::expected<EsitoDellApertura, ClientError> ricevi(const Scrivente& da, const protocol::Envelope& busta,
                                                       bool con_iniziale = true) {
    auto iniziale = con_iniziale ? da.sessione.iniziale : std::nullopt;
    return esecuzione::block_on(client.runtime(),
                                receive_delivery(engine(), da.io.indirizzo, da.io.id, busta, iniziale, orologio->ms));
  }
  std::size_t righe(const protocol::IdentityAddress& peer) {
    auto store = engine().store.lock();
    auto pagina = store::list_messages_page(*store, peer, 100);
    return pagina ? pagina->size() : 0;
  }
  bool vista(const protocol::Envelope& busta) {
    auto store = engine().store.lock();
    return *store::busta_vista_seen(*store, envelope_digest(busta.payload).text);
  }
  bool prekey(store::PrekeyKind kind, std::uint32_t id) {
    auto store = engine().store.lock();
    return store::prekey_secret_get(*store, kind, id)->has_value();
  }
  std::optional<SecretBytes> sessione(const Dispositivo& di) {
    auto store = engine().store.lock();
    return *store::session_get(*store, di.indirizzo, di.id);
  }
  std::vector<ClientEvent> eventi() { return engine().events.drain(); }
  // A session this client started, as the sending side stores it.
  void conserva(const protocol::OneToOneSession& s, const Uuid& device) {
    const auto json = protocol::session_snapshot_to_json(protocol::session_to_stored(s));
    auto store = engine().store.lock();
    ASSERT_TRUE(store::session_put(*store, s.peer, device, ByteView(json), 1));
  }
  std::optional<protocol::OneToOneSession> viva(const Dispositivo& di) {
    auto json = sessione(di);
    if (!json) return std::nullopt;
    auto snapshot = protocol::json::from_json<protocol::SessionSnapshot>(as_text(ByteView(*json)));
    auto live = protocol::session_from_stored(*snapshot);
    return live ? std::optional(std::move(*live)) : std::nullopt;
  }

  // From now on, as the store's record of handled envelopes is.
  std::shared_ptr<OrologioDiProva> orologio = [] {
    auto o = std::make_shared<OrologioDiProva>();
    o->ms = esecuzione::orologio_di_sistema()->unix_ms() + 1000;
    return o;
  }();
  Client client = apri(config_di_prova(), [this] {
    ClientServices s;
    s.orologio = orologio;
    return s;
  }());
  std::shared_ptr<ElaborazioneDiProva> elaborazione = std::make_shared<ElaborazioneDiProva>();
  Dispositivo io;
  protocol::PreKeyBundle bundle;
};

template <class E>
int quanti(const std::vector<ClientEvent>& eventi) {
  int n = 0;
  for (const auto& e : eventi) n += std::holds_alternative<E>(e) ? 1 : 0;
  return n;
}

}  // namespace qv::client::test
