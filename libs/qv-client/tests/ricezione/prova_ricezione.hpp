#pragma once
// What the receiving tests share: a client ready to receive, its deliveries and what they left.

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "ricezione/ingresso.hpp"
#include "qv/prova/ricezione.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/client/prova/motore.hpp"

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
  Ricevente();
  Engine& engine() { return test_engine(client); }

  [[nodiscard]] std::expected<void, ClientError> ricevi(const Scrivente& da, const protocol::Envelope& busta,
                                                       bool con_iniziale = true);
  std::size_t righe(const protocol::IdentityAddress& peer);
  bool vista(const protocol::Envelope& busta);
  bool prekey(store::PrekeyKind kind, std::uint32_t id);
  std::optional<SecretBytes> sessione(const Dispositivo& di);
  std::vector<ClientEvent> eventi() { return drain_events(engine()); }
  // A session this client started, as the sending side stores it.
  void conserva(const protocol::OneToOneSession& s, const Uuid& device);
  std::optional<protocol::OneToOneSession> viva(const Dispositivo& di);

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
