/*
 * Checks what the facade's message calls let out, and in which order they refuse. The tests write
 * switches and the suspension mark into the engine, call the facade, and read what porta recorded
 * in mandati as pairs of peer and body. That record grows with each send, so table tests clear it
 * before each case. Calls that are refused or switched off must leave it unchanged. The guard
 * against a suspended account comes first, then the check of the name, and only then the rest of
 * the call.
 */
#include "qv/client/facciata/messaggi.hpp"

#include "facciata_di_prova.hpp"
#include "qv/client/facciata/allegati.hpp"
#include "qv/client/facciata/invii.hpp"
#include "qv/client/facciata/modifiche.hpp"
#include "qv/client/facciata/segnali_chiamata.hpp"
#include "qv/client/sospensione.hpp"
#include "qv/store/account/chiamate_e_richieste.hpp"
#include "qv/store/account/notifiche.hpp"

namespace qv::client::test {
namespace {

using B = protocol::MessageBody;
using Messaggi = FacciataTest;

// Reduces any outcome to its error code, with nullopt for success, so that calls with different
// result types can stand in one table.
template <class T>
std::optional<Codice> codice_di(const std::expected<T, ClientError>& esito) {
  if (esito) return std::nullopt;
  return esito.error().codice();
}

// Stores a switch as a single byte. With nullopt the key is deleted, which gives the tests a
// setting that was never made, as distinct from one set to 0.
void metti(Engine& engine, const std::string& chiave, std::optional<std::uint8_t> valore) {
  auto store = engine.store.lock();
  if (valore) {
    ASSERT_TRUE(store::meta_put(*store, chiave, ByteView(&*valore, 1)));
  } else {
    ASSERT_TRUE(store::meta_delete(*store, chiave));
  }
}

TEST_F(Messaggi, ReceiptsFollowTheConversationsChoiceThenTheGlobalSwitch) {
  auto bea = contatto("bea");
  // The conversation's own choice is filed under an index derived from the contact's address, not
  // under the username. The store lock is a temporary here and is gone at the end of the
  // statement, so metti() can take it again.
  const std::string propria = "conferme_lettura:" + store::peer_idx_of(*engine().store.lock(), protocol::address_to_text(bea.address)).hex();
  // A choice of 1 or 0 for the conversation wins over the global switch. Any other value counts as
  // no choice: with 7 here and 0 globally, nothing is sent. With neither set, receipts go out. A
  // peer who is no contact has only the global switch, whatever bea's choice says.
  const struct {
    const char* name;
    std::optional<std::uint8_t> globale;
    std::optional<std::uint8_t> conversazione;
    std::string peer;
    bool mandate;
  } cases[] = {
      {"never set", std::nullopt, std::nullopt, "bea", true},
      {"off everywhere but on here", 0, 1, "bea", true},
      {"on everywhere but off here", 1, 0, "bea", false},
      {"off, no choice here", 0, std::nullopt, "bea", false},
      {"a value here that means nothing", 0, 7, "bea", false},
      {"no contact: the global switch", 1, 0, "nessuno", true},
      {"no contact, switched off", 0, 1, "nessuno", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    metti(engine(), "conferme_di_lettura", c.globale);
    metti(engine(), propria, c.conversazione);
    porta->mandati.clear();
    // Receipts that are switched off still count as success; only the record of sends shows the
    // difference.
    ASSERT_TRUE(send_read_receipt(*client, c.peer, {"u1", "u2"}));
    ASSERT_EQ(porta->mandati.size(), c.mandate ? 1U : 0U);
    if (c.mandate) {
      EXPECT_EQ(porta->mandati[0].first, c.peer);
      EXPECT_EQ(porta->mandati[0].second, (B{B::Receipt{{"u1", "u2"}}}));
    }
  }
  porta->mandati.clear();
  // The last case left bea's own choice at 1, so her receipts are on and it is the empty list
  // alone that keeps this one back.
  ASSERT_TRUE(send_read_receipt(*client, "bea", {}));
  EXPECT_TRUE(porta->mandati.empty());
}

TEST_F(Messaggi, ThePreviewTravelsOnlyWhileItsAddressStandsInTheText) {
  contatto("bea");
  const std::string url = "https://esempio.it/a";
  // With an x stuck to the end, the address is no longer a word of its own in the text: the
  // message still leaves, but without its preview.
  const struct {
    const char* name;
    std::string text;
    std::optional<std::string> reply_to;
    bool anteprima;
  } cases[] = {
      {"the address in the text", "leggi " + url, std::nullopt, true},
      {"the address not a whole word", "leggi " + url + "x", std::nullopt, false},
      {"a reply keeps its target", url, "u9", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    porta->mandati.clear();
    // The name is given in capitals with spaces round it, yet the message must go to \"bea\".
    auto id = send_con_anteprima(*client, " BEA ", c.text, {url, "Titolo", "", std::nullopt}, c.reply_to);
    ASSERT_TRUE(id) << error_text(id.error());
    EXPECT_EQ(*id, porta->uid);
    ASSERT_EQ(porta->mandati.size(), 1U);
    EXPECT_EQ(porta->mandati[0].first, "bea");
    // std::get throws if the body is of another kind, so a wrong kind of message fails the test
    // here.
    const auto& body = std::get<B::Text>(porta->mandati[0].second.value);
    EXPECT_EQ(body.text, c.text);
    EXPECT_EQ(body.reply_to, c.reply_to);
    EXPECT_TRUE(body.menzioni.empty());
    EXPECT_EQ(body.anteprima.has_value(), c.anteprima);
    if (body.anteprima) {
      EXPECT_EQ(*body.anteprima, (protocol::AnteprimaLink{url, "Titolo", "", std::nullopt}));
    }
  }
}

TEST_F(Messaggi, TypingIndicatorsAreOnUnlessSwitchedOff) {
  contatto("bea");
  // No switch has been stored yet, and a missing one means on.
  EXPECT_TRUE(typing_indicator_enabled(*client));
  ASSERT_TRUE(send_typing_blocking(*client, "bea", true));
  // The indicator leaves on the client's runtime: the call does not wait for it.
  EXPECT_EQ(porta->aspetta_mandati(1), 1U);

  metti(engine(), "mostra_quando_scrivo", 0);
  EXPECT_FALSE(typing_indicator_enabled(*client));
  // Switched off, even a name that is no username succeeds and nothing leaves.
  EXPECT_TRUE(send_typing_blocking(*client, "b", true));
  EXPECT_EQ(porta->mandati.size(), 1U);

  metti(engine(), "mostra_quando_scrivo", 1);
  EXPECT_TRUE(typing_indicator_enabled(*client));
}

TEST_F(Messaggi, TheGuardAndTheNameComeBeforeTheEngine) {
  contatto("bea");
  // Suspends the account before any call. Calls that take a username get \"b\", itself too short,
  // so seeing account_sospeso proves that the guard runs ahead of the name check.
  engine().sospensione.lock()->sospeso = true;
  // Wrapped in functions so that each call runs inside the loop, under its own trace, and not
  // while the table is being built.
  const std::vector<std::pair<const char*, std::function<std::optional<Codice>()>>> guarded = {
      {"send", [&] { return codice_di(send_text_blocking(*client, "b", "ciao", std::nullopt)); }},
      {"preview", [&] { return codice_di(send_con_anteprima(*client, "b", "ciao", {}, std::nullopt)); }},
      {"receipts", [&] { return codice_di(send_read_receipt(*client, "b", {"u"})); }},
      {"typing", [&] { return codice_di(send_typing_blocking(*client, "b", true)); }},
      {"voice", [&] { return codice_di(send_voice_blocking(*client, "b", "audio/mp4", {1}, 10, {}, std::nullopt)); }},
      {"sticker", [&] { return codice_di(send_sticker_blocking(*client, "b", "nessun-file.png", std::nullopt)); }},
      {"uploaded", [&] { return codice_di(send_uploaded_blocking(*client, "b", "", 1, std::nullopt)); }},
      {"delete", [&] { return codice_di(delete_for_everyone(*client, "b", "u")); }},
      {"edit", [&] { return codice_di(edit(*client, "b", "u", "nuovo")); }},
      {"react", [&] { return codice_di(react_blocking(*client, "b", "u", "🙂")); }},
      {"resend", [&] { return codice_di(resend(*client, 1)); }},
      {"call", [&] { return codice_di(send_call_signal(*client, "b", "c", protocol::SegnaleChiamata::Proposta, "", std::nullopt)); }},
      {"group call", [&] {
         return codice_di(send_group_member_call_signal(*client, "g", "x", "c", protocol::SegnaleChiamata::Proposta, "", std::nullopt));
       }},
      {"group announce", [&] { return codice_di(announce_group_call(*client, "g", "c", 0, false, false)); }},
  };
  for (const auto& [name, call] : guarded) {
    SCOPED_TRACE(name);
    EXPECT_EQ(call(), Codice::account_sospeso);
  }
  // The timer has no guard: the name is the first check it meets.
  EXPECT_EQ(codice_di(set_disappearing(*client, "b", 60)), Codice::username_lunghezza);
  EXPECT_TRUE(porta->mandati.empty());

  // With the suspension lifted, the same kind of bad name now reaches the name check.
  engine().sospensione.lock()->sospeso = false;
  // Each name breaks one rule: two letters are too few, a digit comes first, two dots stand
  // together, a hyphen is not allowed. Each has its own code, the same from all three calls.
  const struct {
    const char* name;
    Codice codice;
  } names[] = {{"ab", Codice::username_lunghezza},
               {"1bea", Codice::username_prima_lettera},
               {"be..a", Codice::username_punti},
               {"be-a", Codice::username_caratteri}};
  for (const auto& n : names) {
    SCOPED_TRACE(n.name);
    EXPECT_EQ(codice_di(edit(*client, n.name, "u", "nuovo")), n.codice);
    EXPECT_EQ(codice_di(send_text_blocking(*client, n.name, "ciao", std::nullopt)), n.codice);
    EXPECT_EQ(codice_di(send_uploaded_blocking(*client, n.name, "", 1, std::nullopt)), n.codice);
  }
  // The name is valid this time, so the check of the text is reached, and spaces alone count as
  // empty.
  EXPECT_EQ(codice_di(edit(*client, "bea", "u", "  ")), Codice::messaggio_vuoto);
  EXPECT_TRUE(porta->mandati.empty());
}

// A group not known here: the announcement is refused and no call is recorded as entered.
TEST_F(Messaggi, AGroupCallAnnouncementNamesAGroupNotKnownHere) {
  for (const std::uint8_t passo : std::vector<std::uint8_t>{0, 1, 2}) {
    SCOPED_TRACE(passo);
    // The three values of passo are refused alike.
    auto esito = announce_group_call(*client, "g1", "chiamata", passo, true, true);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error(), errore<Codice::gruppo>("gruppo sconosciuto"));
    // Read after each refusal: a record left behind would have this device believe it had entered
    // a call in a group it does not know.
    EXPECT_EQ(store::chiamata_di_gruppo_entrata_get(*engine().store.lock()).value(), std::nullopt);
  }
  EXPECT_TRUE(porta->mandati.empty());
}

}  // namespace
}  // namespace qv::client::test
