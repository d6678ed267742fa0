/*
 * Sends to contacts whose stored state forbids it and checks that the client turns each one down
 * with a precise error. A peer is created, its contact row is rewritten under the store lock, the
 * lock is dropped, and then the send runs through the engine or the client facade. Afterwards the
 * queued events, the outbox and what the peer received are inspected, so a refusal that left
 * something behind would show. The last test covers a name that has no contact row at all.
 */
#include "invio/ingresso.hpp"

#include <functional>
#include <string>

#include "prova_invio.hpp"
#include "qv/client/facciata/condividi_contatto.hpp"
#include "qv/client/facciata/richieste.hpp"
#include "qv/client/invio.hpp"
#include "qv/store/account/trasparenza.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/messaggi/outbox.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;

using Rifiuti = InvioColServizio;

TEST_F(Rifiuti, EachRefusalHasItsErrorAndWritesNothing) {
  // Read once, so the severed contact and both pauses are set from the same instant. A pause ends
  // at ora + 60'000, one minute ahead, and is still running when the text is sent.
  const auto ora = orologio->unix_ms();
  const struct {
    const char* name;
    // Changes to the contact take effect when the loop saves it after this call, while changes to
    // the store are written at once.
    std::function<void(store::Store&, protocol::Contact&)> prepara;
    std::string testo;
    Codice codice;
  } cases[] = {
      {"vuoto", [](auto&, auto&) {}, "  \n ", Codice::messaggio_vuoto},
      {"nome ambiguo",
       [](store::Store& s, protocol::Contact& c) {
         // Everything but the aci is kept, so two contacts now share one name and a send to that
         // name has no single recipient.
         auto altro = c;
         altro.address.aci = Uuid::random();
         ASSERT_TRUE(store::put_contact(s, altro, 2));
       },
       "ciao", Codice::backup},
      {"reciso",
       [&](store::Store& s, protocol::Contact& c) {
         // Written to the store by address, not into the contact: the loop saves the contact again
         // afterwards, and the refusal has to outlast that.
         ASSERT_TRUE(store::recisione_applica_tx(s, c.address, ora, ora));
       },
       "ciao", Codice::contatto_reciso},
      {"bloccato", [](auto&, protocol::Contact& c) { c.blocked = true; }, "ciao", Codice::bloccato},
      {"pausa mia", [&](auto&, protocol::Contact& c) { c.pausa_fino_ms = ora + 60'000; }, "ciao", Codice::pausa_mia},
      {"pausa sua", [&](auto&, protocol::Contact& c) { c.sua_pausa_fino_ms = ora + 60'000; }, "ciao", Codice::pausa_sua},
      {"allarme",
       [](store::Store& s, auto&) {
         // The alarm belongs to the store and not to one contact, which is why the loop deletes it
         // again at the end of each pass.
         ASSERT_TRUE(store::kt_alarm_set_once(s, R"({"codice":"vista_divisa_due_radici","pezzi":["Bea"]})"));
       },
       "ciao", Codice::vista_divisa_due_radici},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The number of peers made so far goes into the name, so a case does not meet the contact that
    // an earlier one blocked or paused.
    auto& p = pari(std::string("bea") + std::to_string(pari_.size()), 1);
    {
      auto st = engine().store.lock();
      auto contatto = **store::get_contact(*st, p.indirizzo());
      c.prepara(*st, contatto);
      ASSERT_TRUE(store::put_contact(*st, contatto, 1));
    }
    auto esito = scrivi(p, c.testo);
    // Stops the whole test and not just this case, because reading error() from a result that
    // holds a value is undefined.
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), c.codice) << error_text(esito.error());
    EXPECT_EQ(quanti<eventi::MessageQueued>(), 0U);
    EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
    // Deliveries have to be gathered first: ricevuti is filled here, and looking at it earlier
    // would prove nothing.
    raccogli_consegne(p);
    EXPECT_TRUE(p.ricevuti.empty());
    (void)store::meta_delete(*engine().store.lock(), "kt_alarm");
  }
}

TEST_F(Rifiuti, ARequestNotYetAcceptedRefusesAReceipt) {
  auto& p = pari("bea", 1);
  {
    auto st = engine().store.lock();
    auto contatto = **store::get_contact(*st, p.indirizzo());
    contatto.richiesta = true;
    ASSERT_TRUE(store::put_contact(*st, contatto, 1));
  }
  // Goes straight to send_to_peer, because a receipt is a body of its own and not a text. The
  // request state stops it all the same.
  auto esito = corri(send_to_peer(condiviso(), {SendTarget{SendTarget::ByName{"bea"}}, B{B::Receipt{{"x"}}}}));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error(), errore<Codice::richiesta_da_accettare>("bea"));
}

// Every way out into a chat still a request, or out of it, is refused by the engine itself, naming
// the chat as the list shows it, before anything is written or leaves.
TEST_F(Rifiuti, AChatStillARequestRefusesEverySendInItNamingIt) {
  // bea becomes the request, while cleo stays an ordinary chat that can serve as the other end of
  // a forward.
  auto& bea = pari("bea", 1);
  auto& cleo = pari("cleo", 1);
  const auto da_bea = protocol::address_to_text(bea.indirizzo());
  const auto da_cleo = protocol::address_to_text(cleo.indirizzo());
  {
    auto st = engine().store.lock();
    auto contatto = **store::get_contact(*st, bea.indirizzo());
    contatto.richiesta = true;
    // The name, the shown name and the nickname all differ, so an error that says "la vicina"
    // proves the nickname wins over "bea" and "Bea".
    contatto.nome_mostrato = "Bea";
    contatto.soprannome = "la vicina";
    ASSERT_TRUE(store::put_contact(*st, contatto, 1));
  }
  // The sends return different value types. Dropping the value and keeping the error lets one
  // function type hold them all.
  const auto senza_valore = [](const auto& esito) -> std::expected<void, ClientError> {
    if (!esito) return std::unexpected(esito.error());
    return {};
  };
  const struct {
    const char* name;
    std::function<std::expected<void, ClientError>()> manda;
  } cases[] = {
      {"text", [&] { return senza_valore(scrivi(bea, "ciao")); }},
      {"reply", [&] { return senza_valore(corri(send_text(condiviso(), "bea", "si", {}, std::string("u")))); }},
      {"reaction", [&] { return corri(react_to_message(engine(), "bea", "u", "x")); }},
      {"edit", [&] { return corri(edit_message(engine(), "bea", "u", "nuovo")); }},
      {"deletion", [&] { return corri(delete_for_everyone(engine(), "bea", "u")); }},
      {"timer", [&] { return corri(set_disappearing_timer(engine(), "bea", 300)); }},
      {"no screenshots", [&] { return corri(set_screenshot_ban(engine(), "bea", true)); }},
      {"typing with no session", [&] { return corri(send_typing(engine(), "bea", true)); }},
      {"contact card",
       [&] { return senza_valore(share_contact_blocking(*client, "bea", da_cleo, orologio->unix_ms())); }},
      {"forward into it", [&] { return senza_valore(corri(forward_by_uid(condiviso(), "bea", da_cleo, "u"))); }},
      {"forward out of it", [&] { return senza_valore(corri(forward_by_uid(condiviso(), "cleo", da_bea, "u"))); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // No message "u" is stored in either chat, so this error also shows that the chat is judged
    // before the message is looked for.
    const auto esito = c.manda();
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error(), errore<Codice::richiesta_da_accettare>("la vicina")) << error_text(esito.error());
    EXPECT_EQ(quanti<eventi::MessageQueued>(), 0U);
    EXPECT_EQ(quanti<eventi::TimerChanged>(), 0U);
    EXPECT_EQ(quanti<eventi::MessageDeleted>(), 0U);
    EXPECT_EQ(*store::outbox_count(*engine().store.lock()), 0);
    // Taken after the outbox count, whose own lock ends with its statement, and released at the
    // end of the pass, before the next send needs the store.
    auto st = engine().store.lock();
    EXPECT_TRUE(store::reactions_of_message(*st, bea.indirizzo(), "u")->empty());
    EXPECT_EQ(*store::conversation_timer_get(*st, bea.indirizzo()), 0U);
  }
  // Gathered once after all the cases. Both peers are checked, since a forward out of the request
  // would have reached cleo.
  raccogli_consegne(bea);
  raccogli_consegne(cleo);
  EXPECT_TRUE(bea.ricevuti.empty());
  EXPECT_TRUE(cleo.ricevuti.empty());
}

// What goes into a chat needs the chat: a name that has none yet is refused under its own name,
// where a first text to it would go on to the service.
TEST_F(Rifiuti, ANameWithNoChatIsRefusedWhatOnlyAChatTakes) {
  auto& cleo = pari("cleo", 1);
  const auto da_cleo = protocol::address_to_text(cleo.indirizzo());
  const auto rifiuto = errore<Codice::richiesta_da_accettare>("nessuno");
  {
    // This overload works on a store the caller has locked and yields the contact. The one that
    // takes the client yields the address as text and is called once the lock is gone.
    auto st = engine().store.lock();
    EXPECT_EQ(chat_to_answer(*st, "nessuno").error(), rifiuto);
    EXPECT_EQ(chat_to_answer(*st, "cleo")->address, cleo.indirizzo());
    EXPECT_TRUE(refuse_request_chat(*st, "nessuno"));
  }
  // Spaces and capitals do not matter: " Cleo " finds cleo, and below "Nessuno" is refused as
  // "nessuno".
  EXPECT_EQ(chat_to_answer(*client, " Cleo "), da_cleo);
  EXPECT_EQ(chat_to_answer(*client, "Nessuno").error(), rifiuto);
  // The source chat exists and is no request, so the refusal can come from the target alone.
  EXPECT_EQ(corri(forward_by_uid(condiviso(), "nessuno", da_cleo, "u")).error(), rifiuto);
}

}  // namespace
}  // namespace qv::client::test
