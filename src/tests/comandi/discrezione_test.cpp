/*
 * Drives the commands that read and change one chat's settings through the dispatcher and compares
 * their replies as text. A test makes contacts, usually writes their settings straight to the
 * store, may record an unlock, then sends a change and checks the outcome in the reply and in the
 * store. The unlock records and the test clock are shared within a test, so the order of
 * unlocking, advancing the clock and sending the change decides the result. The closing test asks
 * instead what notice an arriving message gets under those settings.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>

#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "nucleo/domande.hpp"
#include "qv/client/client.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "viste/sblocchi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

using std::chrono::seconds;

// The engine's decision that no notice shows.
constexpr std::uint8_t kNessunAvviso = 3;
constexpr std::string_view kBloccata = R"(ok {"error":"questa chat e' bloccata: si apre con la passphrase di questo PC"})";

// The arguments come as hidden, then locked, but the reply's keys are alphabetical, so the two
// swap places in the text. `anteprima` is pasted as raw JSON: `vista(false, true, false, "1")`
// gives `ok {"ok":{"anteprima":1,"chat_bloccata":true,"nascosta":false,"ripristinata":false}}`.
std::string vista(bool nascosta, bool bloccata, bool ripristinata, std::string_view anteprima = "null") {
  return fmt::format(R"(ok {{"ok":{{"anteprima":{},"chat_bloccata":{},"nascosta":{},"ripristinata":{}}}}})", anteprima,
                     bloccata, nascosta, ripristinata);
}

struct Discrezione : ConClient {
  Sblocchi& sblocchi() { return *guscio.stati.trova<Sblocchi>(); }
  void sblocca(std::string_view chat) { ASSERT_TRUE(sblocco_record(sblocchi(), chat, sblocchi().generazione())); }
  // `cambi` is pasted right after the peer, so it has to begin with its own comma, as in
  // `,"anteprima":1`.
  std::string imposta(const std::string& peer, std::string_view cambi) {
    return chiama("qv_client_set_discrezione", fmt::format(R"({{"peer":"{}"{}}})", peer, cambi));
  }
  std::string leggi(const std::string& peer) { return chiama("qv_client_discrezione", fmt::format(R"({{"peer":"{}"}})", peer)); }
  // Reads the stored flags without going through the command under test. The temporary lock lasts
  // until the end of the full expression, so the result is copied out while the store is still
  // held.
  protocol::Discrezione memorizzata(const protocol::Contact& c) {
    return *store::discrezione_get(*test_engine(client()).store.lock(), c.address);
  }
};

struct CasoDiscrezione {
  const char* nome;
  bool nascosta;
  bool bloccata;
  const char* cambi;
  bool sbloccata;
  std::string atteso;  // the reply; the stored flags stay as they were unless it is a view
};

TEST_F(Discrezione, OpeningAHiddenOrLockedChatNeedsARecentUnlock) {
  // Turning a flag from true to false is what needs the unlock; sending false for a flag that is
  // already false does not, even on a chat locked by the other flag. `ripristinata` comes back
  // true just in the rows where a hidden chat is shown again.
  const CasoDiscrezione casi[] = {
      {"locked, no unlock", false, true, R"(,"chat_bloccata":false)", false, std::string(kBloccata)},
      {"hidden, no unlock", true, false, R"(,"nascosta":false)", false, std::string(kBloccata)},
      {"hidden and locked, only the lock", true, true, R"(,"chat_bloccata":false)", false, std::string(kBloccata)},
      {"locked, unlocked", false, true, R"(,"chat_bloccata":false)", true, vista(false, false, false)},
      {"hidden, unlocked", true, false, R"(,"nascosta":false)", true, vista(false, false, true)},
      {"both, unlocked", true, true, R"(,"nascosta":false,"chat_bloccata":false)", true, vista(false, false, true)},
      {"locked, preview only", false, true, R"(,"anteprima":1)", false, vista(false, true, false, "1")},
      {"locked, false kept false", false, true, R"(,"nascosta":false)", false, vista(false, true, false)},
      {"open, false is no opening", false, false, R"(,"chat_bloccata":false,"anteprima":-1)", false, vista(false, false, false)},
  };
  // Each row gets its own contact, p10 to p18, so an unlock recorded for one row cannot open the
  // chat of a later one.
  std::uint8_t chiave = 10;
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    const auto c = contatto(fmt::format("p{}", chiave), chiave);
    ++chiave;
    discrezione(c, caso.nascosta, caso.bloccata);
    if (caso.sbloccata) sblocca(testo(c));
    const auto prima = memorizzata(c);
    const auto risposta = imposta(testo(c), caso.cambi);
    EXPECT_EQ(risposta, caso.atteso);
    if (risposta == kBloccata) {
      EXPECT_EQ(memorizzata(c), prima);
    } else {
      // The reply to the change and a fresh read must give the same view, which shows that the
      // change was stored and not merely echoed.
      EXPECT_EQ(leggi(testo(c)), caso.atteso);
    }
  }
}

TEST_F(Discrezione, AnUnlockCountsForLessThanThreeHundredSecondsAndEndsWithTheFocus) {
  const auto c = contatto("bea", 3);
  discrezione(c, false, true);
  sblocca(testo(c));
  // The limit is exclusive: an unlock 300 seconds old is refused here, while one of 299 seconds is
  // accepted at the end of the test.
  orologio->avanza(seconds(300));
  EXPECT_EQ(imposta(testo(c), R"(,"chat_bloccata":false)"), kBloccata);
  sblocca(testo(c));
  // Draining takes the records away, so the change that follows is refused although no time has
  // passed since the unlock.
  EXPECT_EQ(sblocchi_drain(sblocchi()).size(), 1u);
  EXPECT_EQ(imposta(testo(c), R"(,"chat_bloccata":false)"), kBloccata);
  sblocca(testo(c));
  orologio->avanza(seconds(299));
  EXPECT_EQ(imposta(testo(c), R"(,"chat_bloccata":false)"), vista(false, false, false));
}

TEST_F(Discrezione, RefusalsWriteNothing) {
  const auto c = contatto("bea", 3);
  const struct {
    const char* cambi;
    std::string atteso;
  } casi[] = {
      {R"(,"nascosta":true)", R"(ok {"error":"una chat si nasconde con una passphrase nuova, non da questo comando"})"},
      {R"(,"chat_bloccata":true)",
       R"(ok {"error":"senza una passphrase di questo PC la chat bloccata non si aprirebbe piu'"})"},
      {R"(,"anteprima":3)", R"(ok {"error":"scelta di anteprima sconosciuta"})"},
      {R"(,"anteprima":-2)", R"(ok {"error":"scelta di anteprima sconosciuta"})"},
  };
  for (const auto& caso : casi) {
    EXPECT_EQ(imposta(testo(c), caso.cambi), caso.atteso) << caso.cambi;
    // This contact never had settings written, so its stored value equals a default one. A refusal
    // that wrote anything would show up here, and would also spoil the rows after it.
    EXPECT_EQ(memorizzata(c), protocol::Discrezione{}) << caso.cambi;
  }
  // Text that does not parse as an address is answered with a `code` first, unlike the plain
  // `error` replies above; just the start of the reply is pinned.
  EXPECT_TRUE(imposta("non un indirizzo", R"(,"anteprima":1)").starts_with(R"(ok {"code":)"));
  // An address that is no contact has no chat to keep settings for.
  EXPECT_EQ(imposta(protocol::address_to_text(ada.indirizzo), R"(,"anteprima":1)"), R"(ok {"error":"la chat non c'e' piu'"})");
}

TEST_F(Discrezione, UnlockingAnOpenChatRecordsNothingAndWithoutAPassphraseNothingOpens) {
  const auto aperta = contatto("bea", 3);
  const auto chiusa = contatto("ciro", 4);
  discrezione(chiusa, false, true);
  const auto sblocca_chat = [&](const protocol::Contact& c) {
    return chiama("desktop_sblocca_chat", fmt::format(R"({{"peer":"{}","passphrase":"qualunque cosa"}})", testo(c)));
  };
  // An open chat answers "aperto" whatever the passphrase says, while the locked one answers
  // "senza", since this PC has no passphrase to compare with.
  EXPECT_EQ(sblocca_chat(aperta), R"(ok {"ok":{"attesa_s":0,"copie_chiuse":false,"esito":"aperto","mancano":0,"minimo":0}})");
  EXPECT_EQ(sblocca_chat(chiusa), R"(ok {"ok":{"attesa_s":0,"copie_chiuse":false,"esito":"senza","mancano":0,"minimo":0}})");
  // Neither answer may leave an unlock behind, not even the "aperto" one: the chat could be locked
  // later and would then already count as unlocked.
  EXPECT_TRUE(sblocchi_drain(sblocchi()).empty());
  EXPECT_EQ(chiama("desktop_rivela_nascoste", R"({"cercato":"ciro","passphrase":"qualunque cosa"})"),
            R"(ok {"ok":{"chat":[],"passphrase":{"attesa_s":0,"copie_chiuse":false,"esito":"senza","mancano":0,"minimo":0}}})");
}

// The notice of a message arriving is the engine's, by the chat's settings; the toast then
// stays quiet for a muted chat, a blocked sender or a hidden chat.
TEST_F(Discrezione, TheNoticeOfAnArrivingMessageFollowsTheChatsSettings) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto dario = contatto("dario", 7);
  const auto elio = contatto("elio", 9);
  discrezione(dario, true, false);
  discrezione(elio, false, true);
  ASSERT_EQ(chiama("qv_client_set_conversation_state", fmt::format(R"({{"peer_canonical":"{}","silenzio":"sempre"}})",
                                                                   testo(cleo))),
            R"(ok {"ok":true})");
  const auto adesso = orologio->unix_ms();
  struct Atteso {
    const protocol::Contact* chi;
    std::uint8_t anteprima;
    std::uint8_t decisione;
    bool muted;
  };
  // For an ordinary chat the decision equals the preview value passed in. Muting leaves the
  // decision at 0 and is reported apart in `muted`; a hidden chat turns 0 into no notice, and a
  // locked one turns 0 into 2.
  for (const auto& c : {Atteso{&bea, 0, 0, false}, Atteso{&bea, 1, 1, false}, Atteso{&bea, 2, 2, false},
                        Atteso{&cleo, 0, 0, true}, Atteso{&dario, 0, kNessunAvviso, false},
                        Atteso{&elio, 0, 2, false}}) {
    SCOPED_TRACE(c.chi->username);
    const auto fatti = message_notice_facts(*nucleo, testo(*c.chi), c.anteprima, adesso, 0);
    ASSERT_TRUE(fatti);
    EXPECT_EQ(fatti->decisione, c.decisione);
    EXPECT_EQ(fatti->muted, c.muted);
    EXPECT_FALSE(fatti->blocked);
  }
}

}  // namespace
}  // namespace qv::desktop::test
