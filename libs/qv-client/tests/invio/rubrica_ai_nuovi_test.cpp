/*
 * Tests how a newly linked device of the same account gets the address book. The first test checks
 * the entry built from a contact, a pending request and a severed counterpart. The second links
 * two clients to one account, fills the store of the older one and runs its session start, then
 * takes the frames from its outbox and opens them on the new device. No delivery through the
 * service is needed for that, as the envelopes are handed straight to receive_delivery.
 */
#include "invio/rubrica_ai_nuovi.hpp"

#include <algorithm>

#include "../dispositivi/con_servizio.hpp"
#include "qv/client/dispositivi.hpp"
#include "qv/client/engine.hpp"
#include "ricezione/ingresso.hpp"
#include "ricezione/stato_dell_area.hpp"
#include "qv/protocol/servizio/uscita.hpp"
#include "qv/prova/ricezione.hpp"
#include "qv/servizio/primo_dispositivo.hpp"
#include "qv/store/account/sessions.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/outbox.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using Stato = B::StatoConversazione;

TEST(VociDellaRubrica, AContactAndASeveredCounterpartAsTheNewDeviceGetsThem) {
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.pinned = true;
  c.archived = true;
  c.stato_at_ms = 77;
  c.muted_until_ms = 900;
  Stato atteso;
  atteso.peer = protocol::address_to_text(c.address);
  atteso.pinned = true;
  atteso.muted_until_ms = std::optional<std::uint64_t>(900);
  atteso.archived = true;
  atteso.blocked = false;
  atteso.accettata = true;
  atteso.deciso_at_ms = 77;
  atteso.niente_schermate_suo = true;
  // The second flag passed beside the contact comes back as niente_schermate_suo; the first, false
  // here, leaves no mark in the expected entry.
  EXPECT_EQ(address_book_entry(c, {false, true}), atteso);

  // A pending request, never muted and without a decision time.
  protocol::Contact richiesta;
  richiesta.address = c.address;
  richiesta.richiesta = true;
  // The times and flags left out here must stay unset in the entry: the contact's zero times are
  // not sent as if they were decisions.
  Stato in_attesa;
  in_attesa.peer = atteso.peer;
  in_attesa.blocked = false;
  in_attesa.accettata = false;
  EXPECT_EQ(address_book_entry(richiesta, {}), in_attesa);

  // The two times go to different places: 20 becomes the time of the decision, while 10 goes into
  // the severance record. A severed counterpart is also given as blocked.
  const store::Reciso reciso{"qv:reciso", std::nullopt, 10, 20, store::kRecisoDistrutto};
  Stato tagliato;
  tagliato.peer = "qv:reciso";
  tagliato.blocked = true;
  tagliato.deciso_at_ms = 20;
  tagliato.recisione = protocol::Recisione{10, false, true};
  EXPECT_EQ(address_book_entry(reciso), tagliato);
}

// Sets up one account with a first device and two clients of its own. The constructor links only
// questo, so that a test can fill the address book before nuovo joins.
struct RubricaAiNuovi : ::testing::Test {
  RubricaAiNuovi() {
    EXPECT_TRUE(primo.pubblica_prechiavi(3));
    collega(questo);
  }

  // The order matters: the client prepares a code, the first device links that code, and only then
  // can the client collect the result.
  void collega(Client& client) {
    auto codice = prepara_collegamento(test_engine(client), adesso());
    ASSERT_TRUE(codice);
    ASSERT_TRUE(primo.collega(*codice));
    auto fatto = run(client, ritira_collegamento(test_engine(client), adesso()));
    ASSERT_TRUE(fatto && *fatto) << (fatto ? "" : error_text(fatto.error()));
  }
  // Stores the contact in questo alone, with fixed identity keys and a random address; nuovo can
  // learn of it only through what questo sends.
  protocol::Contact contatto(std::string nome, bool bloccato, bool richiesta, bool rifiutata, std::optional<bool> inviti) {
    protocol::Contact c;
    c.address = {protocol::RealmId::public_realm(), Uuid::random()};
    c.username = std::move(nome);
    c.identity.verifying.fill(5);
    c.identity.dh.fill(6);
    c.blocked = bloccato;
    c.richiesta = richiesta;
    c.rifiutata = rifiutata;
    c.inviti = inviti;
    auto store = test_engine(questo).store.lock();
    EXPECT_TRUE(store::put_contact(*store, c, 1));
    return c;
  }
  // The frames our outbox holds for the new device, opened there in order.
  std::vector<B> ricevuti_dal_nuovo() {
    // The collector takes the place of the normal processing on the new device, so the bodies are
    // kept for the test in the order they were opened.
    stato_di(test_engine(nuovo).ricezione).elaborazione = raccoglitore;
    const auto questo_id = *this_device_id(questo);
    for (const auto& send : per_il_nuovo()) {
      auto aperto = run(nuovo, receive_delivery(test_engine(nuovo), primo.indirizzo(), questo_id, send.envelope, send.initial,
                                                adesso()));
      EXPECT_TRUE(aperto) << (aperto ? "" : error_text(aperto.error()));
    }
    return raccoglitore->corpi;
  }
  // Parses each outbox entry as a socket send to our own account and keeps those for the new
  // device. Entries for other devices of the account are checked too but left out. An entry of
  // another kind would make std::get throw.
  std::vector<protocol::ClientFrame::Send> per_il_nuovo() {
    std::vector<protocol::ClientFrame::Send> out;
    const auto entries = *store::outbox_list(*test_engine(questo).store.lock());
    for (const auto& e : entries) {
      auto uscita = protocol::parse_uscita(e.payload);
      EXPECT_TRUE(uscita);
      const auto& frame = std::get<protocol::Uscita::Socket>(uscita->value).frame;
      const auto& send = std::get<protocol::ClientFrame::Send>(frame.value);
      EXPECT_EQ(send.to, primo.indirizzo());
      // The address book is no reason to wake a device, so no such frame may ask for it.
      EXPECT_FALSE(send.sveglia);
      if (send.to_device == *this_device_id(nuovo)) out.push_back(send);
    }
    return out;
  }
  std::uint64_t adesso() { return servizio.stato().ora_ms(); }
  // The order of the members is part of the setup: the first device and both clients are built
  // from the service and the folder, so these come first and are destroyed last.
  servizio::Servizio servizio;
  servizio::PrimoDispositivo primo{servizio.stato(), "anna"};
  TemporaryFolder cartella;
  Client questo = open_trusting(config_for(servizio.indirizzo(), cartella.path / "questo.db"), servizio.ca_pem());
  Client nuovo = open_trusting(config_for(servizio.indirizzo(), cartella.path / "nuovo.db"), servizio.ca_pem());
  std::shared_ptr<prova::ElaborazioneDiProva> raccoglitore = std::make_shared<prova::ElaborazioneDiProva>();
};

TEST_F(RubricaAiNuovi, ALinkedDeviceGetsOneStatePerContactAndPerSeveredCounterpart) {
  const auto amica = contatto("amica", false, false, false, std::nullopt);
  const auto in_attesa = contatto("in_attesa", false, true, false, std::nullopt);
  // Of these, the blocked contact, the refused request and the contact with invitations turned off
  // must not reach the new device, so their addresses are not kept.
  contatto("bloccata", true, false, false, std::nullopt);
  contatto("rifiutata", false, true, true, std::nullopt);
  contatto("senza_inviti", false, false, false, false);
  const auto recisa = contatto("recisa", false, false, false, std::nullopt);
  {
    // The contact is severed after being stored, so it has to arrive among the severed and not a
    // second time among the contacts.
    auto store = test_engine(questo).store.lock();
    ASSERT_TRUE(store::recisione_applica_tx(*store, recisa.address, adesso(), adesso()));
  }
  // Linked only now, with the book complete, so that the session start below meets a device it has
  // no session with.
  collega(nuovo);

  // The session's start finds the new device without a session and sends it the book.
  run(questo, own_devices_at_session_start(test_engine(questo)));

  std::vector<std::string> contatti;
  std::vector<std::string> recisi;
  for (const auto& b : ricevuti_dal_nuovo()) {
    const auto* s = std::get_if<Stato>(&b.value);
    ASSERT_TRUE(s);
    (s->recisione ? recisi : contatti).push_back(s->peer);
    if (s->peer == protocol::address_to_text(in_attesa.address)) {
      EXPECT_EQ(s->accettata, false);
    }
  }
  // Contacts added at the same time come in the order of their blind index.
  std::vector<std::string> attesi{protocol::address_to_text(amica.address), protocol::address_to_text(in_attesa.address)};
  std::ranges::sort(contatti);
  std::ranges::sort(attesi);
  EXPECT_EQ(contatti, attesi);
  EXPECT_EQ(recisi, std::vector<std::string>{protocol::address_to_text(recisa.address)});

  // Once it has a session the device is new no more: the next start sends it nothing.
  const auto prima = per_il_nuovo().size();
  run(questo, own_devices_at_session_start(test_engine(questo)));
  EXPECT_EQ(per_il_nuovo().size(), prima);
}

}  // namespace
}  // namespace qv::client::test
