#pragma once
// The one-to-one processing driven directly: senders whose sessions this client has already
// accepted (other accounts, or other devices of our own account), and one decrypted message at a
// time inside the delivery's transaction, as the opening step runs it.

#include <gtest/gtest.h>

#include "prova_ricezione.hpp"
#include "ricezione/elaborazione.hpp"
#include "ricezione/impronta.hpp"
#include "ricezione/risposta.hpp"
#include "ricezione/seguito.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "ricezione/sessioni.hpp"

namespace qv::client::test {

using B = protocol::MessageBody;

struct Elaborante {
  Elaborante() {
    auto store = noi.engine().store.lock();
    // Every sender's initial message may name the same KEM prekey.
    prova::must(store::id_last_resort_put(*store, kKem));
  }

  Engine& engine() { return noi.engine(); }
  std::string nostro() const { return protocol::address_to_text(noi.io.indirizzo); }

  // A device whose first message this client has already taken, so that its session is stored.
  Scrivente mittente(Dispositivo chi = {}) {
    auto bundle = noi.bundle;
    bundle.one_time_prekey.reset();
    Scrivente s(bundle, std::nullopt, std::move(chi));
    auto store = engine().store.lock();
    auto own = store::identity_load(*store);
    prova::must(own);
    auto session = accept_initial_message(*store, own->address, *own, *s.sessione.iniziale);
    prova::must(session);
    prova::must(ricezione::write_session(*store, *session, s.io.id, 1, ChiaviKem::cambiate));
    return s;
  }
  // Another device of our own account.
  Scrivente fratello() {
    Dispositivo d;
    d.indirizzo = noi.io.indirizzo;
    return mittente(std::move(d));
  }
  void contatto(const Scrivente& da, std::string username, void (*cambia)(protocol::Contact&) = nullptr) {
    protocol::Contact c;
    c.address = da.io.indirizzo;
    c.username = std::move(username);
    c.identity = da.io.pubblica();
    if (cambia) cambia(c);
    auto store = engine().store.lock();
    prova::must(store::put_contact(*store, c, 1));
  }

  protocol::Envelope busta(Scrivente& da, const B& body, const std::string& id,
                           std::optional<protocol::KtGossip> gossip = std::nullopt) {
    auto e = protocol::seal_envelope(da.sessione, body, id, gossip, noi.orologio->ms);
    prova::must(e);
    return *e;
  }
  DeliveryContext contesto(const Scrivente& da, const protocol::Envelope& e, bool replaced = false) const {
    const std::uint64_t now = noi.orologio->ms;
    return DeliveryContext{da.io.indirizzo, e, noi.io.indirizzo, {}, da.io.id, now, now, 0, replaced, false,
                           envelope_digest(e.payload)};
  }
  [[nodiscard]] std::expected<ProcessOutcome, ClientError> apri(const Scrivente& da, const protocol::Envelope& e, bool replaced = false) {
    const DeliveryContext c = contesto(da, e, replaced);
    auto store = engine().store.lock();
    return ricezione::in_delivery_transaction(
        *store,
        [&](store::Store& s) {
          SideOutputs side;
          return elaborazione->process_one_to_one(engine(), s, c, side);
        },
        [](const auto&) { return true; });
  }
  [[nodiscard]] std::expected<ProcessOutcome, ClientError> processa(Scrivente& da, const B& body,
                                                      const std::string& id = Uuid::random().text()) {
    return apri(da, busta(da, body, id));
  }

  Ricevente noi;
  std::shared_ptr<ElaborazioneUnoAUno> elaborazione = one_to_one_processing();
};

inline B testo(std::string text) { return B{B::Text{std::move(text), std::nullopt, std::nullopt, {}, std::nullopt}}; }

// The kind of the follow-up, as its index among the ten; none without one.
inline std::optional<std::size_t> seguito(const ProcessOutcome& o) {
  if (!o.follow_up) return std::nullopt;
  return o.follow_up->value.index();
}

}  // namespace qv::client::test
