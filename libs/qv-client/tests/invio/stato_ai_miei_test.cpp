/*
 * Sends the state of one conversation to the user's other devices and opens what arrived at one of
 * them, comparing it field by field with the contact it came from. The second test has the service
 * hand out a falsified device list and expects an error with nothing queued. Both tests call
 * fratello() before sending.
 */
#include "invio/stato_ai_miei.hpp"

#include "../invio/prova_fratelli.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using Stato = B::StatoConversazione;

struct StatoAiMiei : ConIFratelli {};

TEST_F(StatoAiMiei, TheContactsStateReachesOurOtherDevicesOnAListFetchedAfresh) {
  auto& telefono = fratello();
  protocol::Contact accettato;
  accettato.address = {protocol::RealmId::public_realm(), Uuid::random(rng)};
  accettato.pinned = true;
  protocol::Contact rifiutato = accettato;
  rifiutato.richiesta = true;
  rifiutato.rifiutata = true;
  rifiutato.muted_until_ms = 5000;

  // The contacts are held by reference, so the locals above must outlive this table. In muted the
  // outer optional says whether the field is there at all and the inner one whether it holds a
  // time: the typed empty optional of the first row means present but null, where a plain
  // std::nullopt would mean absent.
  const struct {
    const char* nome;
    const protocol::Contact& contatto;
    std::optional<bool> accettata;
    std::optional<bool> rifiutata;
    std::optional<std::optional<std::uint64_t>> muted;
  } casi[] = {
      {"an accepted contact", accettato, true, std::nullopt, std::optional<std::uint64_t>{}},
      {"a refused request", rifiutato, false, true, std::optional<std::uint64_t>(5000)},
  };
  for (const auto& c : casi) {
    auto esito = corri(send_conversation_state_to_own_devices(engine(), c.contatto, 42));
    ASSERT_TRUE(esito) << c.nome << ": " << error_text(esito.error());
    const auto aperti = apri_in_uscita(telefono);
    ASSERT_EQ(aperti.size(), 1U) << c.nome;
    const auto& s = std::get<Stato>(aperti[0].body.value);
    EXPECT_EQ(s.peer, protocol::address_to_text(accettato.address)) << c.nome;
    EXPECT_TRUE(s.pinned) << c.nome;
    EXPECT_EQ(s.accettata, c.accettata) << c.nome;
    EXPECT_EQ(s.rifiutata, c.rifiutata) << c.nome;
    // Not muted is written as null, never left out.
    EXPECT_EQ(s.muted_until_ms, c.muted) << c.nome;
    EXPECT_EQ(s.deciso_at_ms, 42U) << c.nome;
  }
  // Each call asks the service for the list: a device linked a moment ago is among the targets.
  const auto viste = servizio.stato().controlli().viste();
  // One fetch for each row of the table: a list kept from the first call would give 1 here.
  EXPECT_EQ(std::ranges::count_if(viste, [](const std::string& v) { return v.starts_with("GET /v1/devices"); }), 2);
}

TEST_F(StatoAiMiei, AListThatDoesNotCheckOutSendsNothing) {
  fratello();
  servizio.stato().controlli().elenco_falsificato(true);
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random(rng)};
  auto esito = corri(send_conversation_state_to_own_devices(engine(), c, 1));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::elenco_dispositivi);
  // The refusal has to come before queueing, or a message for an unverified device would stay in
  // the outbox.
  EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
}

}  // namespace
}  // namespace qv::client::test
