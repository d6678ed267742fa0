// Unlocking, revealing and hiding chats with this PC's passphrase, over the real custody.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>

#include "comandi/client_che_inoltra.hpp"
#include "comandi/liste.hpp"
#include "comandi/pc_con_passphrase.hpp"
#include "comandi/tabella.hpp"
#include "qv/client/client.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/discrezione.hpp"
#include "viste/sblocchi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

using namespace std::chrono_literals;

constexpr std::string_view kGiusta = "la frase giusta";

// Helpers that send the commands as the page does, on top of a PC whose passphrase each test sets
// when it needs one. sblocca gives back just the outcome word; rivela and nascondi give the whole
// reply, because their tests also look at other members or at the error text.
struct ChatNascosteDalComando : PcConPassphrase {
  // The lookup is dereferenced unchecked, so Sblocchi must already be registered in the shell's
  // state.
  Sblocchi& sblocchi() { return *guscio->stati.trova<Sblocchi>(); }
  // Asks at the time the Sblocchi itself reports, so an unlock that has run out counts as locked.
  bool sbloccata(const protocol::Contact& c) { return sblocco_recent(sblocchi(), peer(c), sblocchi().adesso()); }
  std::string sblocca(const protocol::Contact& c, std::string_view passphrase) {
    return esito("desktop_sblocca_chat", fmt::format(R"({{"peer":"{}","passphrase":"{}"}})", peer(c), passphrase));
  }
  std::string rivela(std::string_view cercato, std::string_view passphrase) {
    return chiama("desktop_rivela_nascoste", fmt::format(R"({{"cercato":"{}","passphrase":"{}"}})", cercato, passphrase));
  }
  // campi is pasted in right after the peer, so it must be empty or begin with a comma, as in
  // ,"nuova":"".
  std::string nascondi(const protocol::Contact& c, std::string_view campi) {
    return chiama("desktop_nascondi_con_codice_nuovo", fmt::format(R"({{"peer":"{}"{}}})", peer(c), campi));
  }
  // Reads the flag from the engine's store and not through a command, so a test sees what was
  // really written, whatever the command answered.
  bool nascosta(const protocol::Contact& c) {
    return store::discrezione_get(*test_engine(client()).store.lock(), c.address)->nascosta;
  }
  // Counts how often the chat's peer stands in the reply, so a chat listed twice would give 2 and
  // fail a test that expects 1.
  static std::size_t quante(const std::string& risposta, const protocol::Contact& c) {
    std::size_t n = 0;
    for (auto i = risposta.find(peer(c)); i != std::string::npos; i = risposta.find(peer(c), i + 1)) ++n;
    return n;
  }
};

TEST_F(ChatNascosteDalComando, AnUnlockNeedsThePassphraseOnlyForALockedChat) {
  const auto aperta = contatto("aperta", 10, false, false);
  const auto chiusa = contatto("chiusa", 12, false, true);
  // No passphrase is set yet and a made-up one is given: a chat that isn't locked answers "aperto"
  // without checking it. No unlock is recorded either, as the next line shows.
  EXPECT_EQ(sblocca(aperta, "qualsiasi"), "aperto");
  EXPECT_FALSE(sbloccata(aperta));
  // A locked chat with no passphrase on this PC has nothing to be checked against, which is an
  // outcome of its own and not a wrong passphrase.
  EXPECT_EQ(sblocca(chiusa, "qualsiasi"), "senza");

  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  EXPECT_EQ(sblocca(chiusa, "sbagliata"), "sbagliata");
  EXPECT_FALSE(sbloccata(chiusa));
  EXPECT_EQ(sblocca(chiusa, kGiusta), "aperto");
  EXPECT_TRUE(sbloccata(chiusa));
}

TEST_F(ChatNascosteDalComando, FocusLostDuringTheCheckLocksTheChatAgain) {
  const auto chiusa = contatto("chiusa", 12, false, true);
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  std::string risposta;
  {
    // The check waits for the passphrase lock after reading the unlock generation.
    std::unique_lock lock(nucleo->passphrase_lock);
    // The command needs a thread of its own: it blocks on the lock this test holds, and on the
    // same thread it would wait for itself forever.
    std::thread filo([&] { risposta = sblocca(chiusa, kGiusta); });
    // Gives the command time to read the generation and reach the lock. If the drain came before
    // that reading, the command would see the newer generation and the unlock would stand.
    std::this_thread::sleep_for(500ms);
    (void)sblocchi_drain(sblocchi());
    // The lock must go before the join, or the command could not finish and the join would not
    // return.
    lock.unlock();
    filo.join();
  }
  // The passphrase was right, but the drain came between the reading and the check, so the unlock
  // is not recorded. The reply is read after the join, when the other thread no longer writes it.
  EXPECT_EQ(risposta, "richiusa");
  EXPECT_FALSE(sbloccata(chiusa));
}

TEST_F(ChatNascosteDalComando, RevealFindsTheHiddenChatByItsNormalisedName) {
  auto c = contatto("utente", 14, true, false);
  {
    // The inner scope lets go of the store before the commands below need it.
    auto store = test_engine(client()).store.lock();
    auto salvato = c;
    salvato.soprannome = "j\u00fcrgen";
    ASSERT_TRUE(store::put_contact(*store, salvato, static_cast<std::int64_t>(orologio->unix_ms())));
  }
  // Without a passphrase on this PC a reveal answers "senza", even for the exact name.
  EXPECT_EQ(campo(rivela("j\u00fcrgen", kGiusta), "esito"), "senza");
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  struct Caso {
    std::string cercato;
    std::size_t trovate;
  };
  // Outer spaces, case and the umlaut are ignored, so both of the first two find the chat. The
  // start of the name is not enough. The last is 195 spaces and 6 letters, 201 characters: it
  // would match once trimmed, but is too long to be searched.
  const Caso casi[] = {{"  J\u00dcRGEN  ", 1}, {"jurgen", 1}, {"J\u00fcr", 0}, {std::string(195, ' ') + "jurgen", 0}};
  for (const auto& caso : casi) {
    const auto risposta = rivela(caso.cercato, kGiusta);
    // The outcome is the same whether or not a chat was found; the list in the reply is what
    // differs.
    EXPECT_EQ(campo(risposta, "esito"), "aperto") << caso.cercato;
    EXPECT_EQ(quante(risposta, c), caso.trovate) << caso.cercato << ": " << risposta;
  }
  // A reveal also records an unlock for the chat it found.
  EXPECT_TRUE(sbloccata(c));
  const auto sbagliata = rivela("jurgen", "no");
  EXPECT_EQ(campo(sbagliata, "esito"), "sbagliata");
  EXPECT_EQ(campo(sbagliata, "chat"), "[");
}

TEST_F(ChatNascosteDalComando, OnlyAnUnlockWithThePassphraseLetsALockOrAHidingGo) {
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  const auto chiusa = contatto("chiusa", 20, false, true);
  const auto celata = contatto("celata", 22, true, false);
  // Asks to switch off one flag, named by quale: chat_bloccata for the lock, nascosta for the
  // hiding.
  const auto togli = [&](const protocol::Contact& c, std::string_view quale) {
    return chiama("qv_client_set_discrezione", fmt::format(R"({{"peer":"{}","{}":false}})", peer(c), quale));
  };
  const auto bloccata = [&](const protocol::Contact& c) {
    return store::discrezione_get(*test_engine(client()).store.lock(), c.address)->chat_bloccata;
  };
  // A locked chat and a hidden one are refused with the same words.
  const std::string rifiuto = R"(ok {"error":"questa chat e' bloccata: si apre con la passphrase di questo PC"})";

  EXPECT_EQ(togli(chiusa, "chat_bloccata"), rifiuto);
  EXPECT_EQ(sblocca(chiusa, "sbagliata"), "sbagliata");
  // A wrong passphrase leaves the refusal as it was.
  EXPECT_EQ(togli(chiusa, "chat_bloccata"), rifiuto);
  EXPECT_TRUE(bloccata(chiusa));
  EXPECT_EQ(sblocca(chiusa, kGiusta), "aperto");
  EXPECT_TRUE(togli(chiusa, "chat_bloccata").starts_with(R"(ok {"ok":{)"));
  EXPECT_FALSE(bloccata(chiusa));

  EXPECT_EQ(campo(rivela("celata", "sbagliata"), "esito"), "sbagliata");
  // The hidden chat isn't locked, yet showing it again needs an unlock as well, and here that
  // comes from a reveal.
  EXPECT_EQ(togli(celata, "nascosta"), rifiuto);
  EXPECT_TRUE(nascosta(celata));
  // The unlock of a reveal lasts less than 300 s.
  EXPECT_EQ(campo(rivela("celata", kGiusta), "esito"), "aperto");
  // Moves the virtual clock, so nothing really waits. At exactly 300 s the unlock no longer
  // counts, and a second reveal is needed before the hiding goes.
  orologio->avanza(300s);
  EXPECT_EQ(togli(celata, "nascosta"), rifiuto);
  EXPECT_EQ(campo(rivela("celata", kGiusta), "esito"), "aperto");
  EXPECT_TRUE(togli(celata, "nascosta").starts_with(R"(ok {"ok":{)"));
  EXPECT_FALSE(nascosta(celata));
}

TEST_F(ChatNascosteDalComando, WithAPassphraseAHiddenNameAndAnyOtherAnswerAlike) {
  contatto("celata", 22, true, false);
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  // The name of a hidden chat and one that belongs to nobody both answer true, so the reply does
  // not give away that the chat exists. A text with nothing but spaces and a zero-width space, and
  // one of 201 characters, answer false.
  const struct {
    std::string cercato;
    bool risposta;
  } casi[] = {{"celata", true}, {" CELATA ", true}, {"nessuno con questo nome", true}, {" \u200b ", false},
              {std::string(201, 'c'), false}};
  for (const auto& c : casi) {
    EXPECT_EQ(chiama("qv_client_c_e_una_nascosta", fmt::format(R"({{"cercato":"{}"}})", c.cercato)),
              fmt::format(R"(ok {{"ok":{}}})", c.risposta))
        << c.cercato;
  }
}

TEST_F(ChatNascosteDalComando, HidingAsksForANewCodeOnlyAfterTheChatWasShownAgain) {
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  const auto mai = contatto("mai", 16, false, false);
  // This chat has not been shown again, so it hides with no new passphrase. The one sent along is
  // not taken: the cases below still give the first as the current one.
  EXPECT_EQ(campo(nascondi(mai, R"(,"nuova":"ignorata per intero")"), "esito"), "fatto");
  EXPECT_TRUE(nascosta(mai));

  // Shown again at an epoch the current code has not passed.
  const auto tornata = contatto("tornata", 18, false, false, std::uint64_t{1} << 62);
  struct Caso {
    const char* campi;
    std::string esito;
  };
  // An empty new passphrase counts as none given. The others are the same as the current one, too
  // short, and sent with a wrong current one. The cases share one chat and one passphrase, so each
  // must leave both unchanged for the next.
  const Caso casi[] = {
      {"", "serve"},
      {R"(,"nuova":"")", "serve"},
      {R"(,"attuale":"la frase giusta","nuova":"la frase giusta")", "uguale"},
      {R"(,"attuale":"la frase giusta","nuova":"corta")", "corta"},
      {R"(,"attuale":"sbagliata!","nuova":"la frase nuova")", "sbagliata"},
  };
  for (const auto& caso : casi) {
    EXPECT_EQ(campo(nascondi(tornata, caso.campi), "esito"), caso.esito) << caso.campi;
    EXPECT_FALSE(nascosta(tornata)) << caso.campi;
  }
  // Succeeds with the first passphrase as the current one, which also shows that no refused case
  // replaced it.
  const auto fatto = nascondi(tornata, R"(,"attuale":"la frase giusta","nuova":"la frase nuova")");
  EXPECT_EQ(campo(fatto, "esito"), "fatto") << fatto;
  EXPECT_TRUE(nascosta(tornata));
  // The passphrase was changed together with the hiding, and the new one now opens.
  EXPECT_EQ(campo(apri("la frase nuova"), "esito"), "aperto");
}

TEST_F(ChatNascosteDalComando, AFailedHideAfterTheChangeSaysTheNewPassphraseHolds) {
  protocol::Contact nessuno;
  // A random address that is not stored, so the hiding is bound to fail.
  nessuno.address = {protocol::RealmId::public_realm(), Uuid::random()};
  // The passphrase is set before the chat is hidden and is not taken back when the hiding fails.
  // The error has to say so, or the user would go on trying the old one.
  EXPECT_EQ(nascondi(nessuno, R"(,"nuova":"la frase nuova")"),
            R"(ok {"error":"la passphrase nuova vale gia', ma la chat non si e' nascosta: la chat non c'e' piu'"})");
  EXPECT_EQ(campo(chiama("desktop_stato_della_passphrase"), "impostata"), "true");
  // After the restart the same request gives the plain error, with no word of a changed
  // passphrase.
  riavvia();
  EXPECT_EQ(nascondi(nessuno, R"(,"nuova":"la frase nuova")"), R"(ok {"error":"la chat non c'e' piu'"})");
}

// The engine's handle, except that every question about a chat's discretion breaks off.
class DiscrezioneCheSiFerma final : public ClientCheInoltra {
 public:
  using ClientCheInoltra::ClientCheInoltra;
  // Both questions throw instead of returning an error, so a command that asks either is cut off
  // in the middle. Other calls go through to the real client.
  std::expected<std::uint64_t, Guaio> discrezione_new_code_epoch() override { throw std::runtime_error("fermato"); }
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view) override { throw std::runtime_error("fermato"); }
};

// A command that breaks off answers its own text, with no code, and records nothing.
TEST_F(ChatNascosteDalComando, ACommandThatBreaksOffSaysWhichStoppedHalfway) {
  const auto chiusa = contatto("chiusa", 12, false, true);
  ASSERT_EQ(campo(imposta("", kGiusta), "esito"), "fatto");
  auto vero = *nucleo->nucleo_client();
  nucleo->imposta_stato(std::shared_ptr<Client>(std::make_shared<DiscrezioneCheSiFerma>(vero)));
  EXPECT_EQ(chiama("desktop_sblocca_chat", fmt::format(R"({{"peer":"{}","passphrase":"{}"}})", peer(chiusa), kGiusta)),
            R"(ok {"error":"lo sblocco della chat si e' fermato a meta'"})");
  EXPECT_FALSE(sbloccata(chiusa));
  nucleo->imposta_stato(std::move(vero));
  // With the real client back the same unlock works, so the broken one left no lock held and no
  // state behind.
  EXPECT_EQ(sblocca(chiusa, kGiusta), "aperto");
}

// The engine's handle, except that one chat's discretion does not read, as a store error gives.
class DiscrezioneIlleggibile final : public ClientCheInoltra {
 public:
  DiscrezioneIlleggibile(std::shared_ptr<Client> vero, std::string peer) : ClientCheInoltra(std::move(vero)), peer_(std::move(peer)) {}
  // This one returns an error and doesn't throw, and just for the chosen peer, so the other
  // members of a list still read normally.
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    if (peer == peer_) return std::unexpected(guaio_from_text("il magazzino non risponde"));
    return ClientCheInoltra::chat_hidden_or_locked(peer);
  }

 private:
  std::string peer_;
};

// Hidden and locked chats leave the lists; one whose state does not read is only left out of
// what is shown: a write refuses rather than store the lists without it.
TEST_F(ChatNascosteDalComando, AListMemberWhoseChatDoesNotReadIsNeverDroppedFromTheStoredLists) {
  const auto amica = contatto("amica", 30, false, false);
  const auto collega = contatto("collega", 32, false, false);
  const auto celata = contatto("celata", 34, true, false);
  const auto chiusa = contatto("chiusa", 36, false, true);
  // The page sends the lists as JSON text inside a JSON member, hence the escaped quotes around
  // each peer.
  const auto lista = [](std::initializer_list<const protocol::Contact*> membri) {
    std::string testo;
    for (const auto* m : membri) testo += fmt::format(R"({}\"{}\")", testo.empty() ? "" : ",", peer(*m));
    return fmt::format(R"({{"liste":"[{{\"id\":\"amici\",\"nome\":\"amici\",\"membri\":[{}]}}]"}})", testo);
  };
  // The lists as a reply shows them: real JSON this time, with the keys in order, so nome comes
  // after membri.
  const auto mostrate = [&](std::initializer_list<const protocol::Contact*> membri) {
    std::string testo;
    for (const auto* m : membri) testo += fmt::format(R"({}"{}")", testo.empty() ? "" : ",", peer(*m));
    return fmt::format(R"(ok {{"ok":[{{"id":"amici","membri":[{}],"nome":"amici"}}]}})", testo);
  };
  ASSERT_EQ(chiama("qv_client_set_liste", lista({&amica, &celata, &collega, &chiusa})), R"(ok {"ok":1})");
  // Four members were stored, two are shown: the hidden and the locked chat are left out and the
  // others keep their order.
  EXPECT_EQ(chiama("qv_client_liste"), mostrate({&amica, &collega}));

  auto vero = *nucleo->nucleo_client();
  nucleo->imposta_stato(std::shared_ptr<Client>(std::make_shared<DiscrezioneIlleggibile>(vero, peer(collega))));
  EXPECT_EQ(chiama("qv_client_liste"), mostrate({&amica}));
  // The log says how many members were left out, not who they are.
  const auto registro = read_text(cartella.path() / "dati" / "registro.txt");
  EXPECT_NE(registro.find("liste: 1 membri non mostrati"), std::string::npos) << registro;
  EXPECT_EQ(registro.find(peer(collega)), std::string::npos) << registro;
  // The page writes back what it was shown, without her: nothing is stored.
  EXPECT_EQ(chiama("qv_client_set_liste", lista({&amica})), fmt::format(R"(ok {{"error":"{}"}})", kListeNonControllate));
  // Refused even with her in the list: what counts is that her state can't be read, not whether
  // the page names her.
  EXPECT_EQ(chiama("qv_client_set_liste", lista({&amica, &collega})), fmt::format(R"(ok {{"error":"{}"}})", kListeNonControllate));
  nucleo->imposta_stato(std::move(vero));
  // Once her state reads again both members are shown, so neither refused write touched the stored
  // lists.
  EXPECT_EQ(chiama("qv_client_liste"), mostrate({&amica, &collega}));
}

}  // namespace
}  // namespace qv::desktop::test
