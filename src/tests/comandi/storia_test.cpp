// A chat's history pages through the dispatcher: the cursor, the page size, expired and locked
// content, and the handles under which the page's media are served.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "avvio/media_protetti.hpp"
#include "comandi/client_che_inoltra.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/righe_degli_eventi.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/json.hpp"
#include "qv/client/client.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "viste/protezione.hpp"
#include "viste/sblocchi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

// Writes message rows straight into the test engine's store, asks for them through the dispatcher
// with `qv_client_messages_before`, and checks the JSON text that comes back. The fixture shares
// one protection object between the shell's states and the media registry, so a test and the
// command see the same state. The last two tests turn engine events into JSON and attach the
// stored rows to them, and the final one also forwards the result to a window. Rows must be stored
// before the page or event that shows them.
constexpr std::string_view kBloccata = R"(ok {"error":"questa chat e' bloccata: si apre con la passphrase di questo PC"})";

struct Storia : ConClient {
  Storia() {
    protezione->set_global_switch(false);
    join_protection_to_registry(*protezione, registro());
    guscio.stati.gestisci(protezione);
  }
  RegistroMedia& registro() { return *guscio.stati.trova<RegistroMedia>(); }

  // One received (or sent) row at `at_ms`: its row id.
  std::int64_t scrivi(const protocol::Contact& c, std::uint64_t at_ms, std::string uid,
                      std::optional<protocol::AttachmentRef> allegato = std::nullopt, bool uscente = false,
                      std::optional<std::int64_t> scade = std::nullopt) {
    // A failed transaction is recorded by EXPECT_TRUE but does not stop the function: the row id
    // then stays 0, which as a cursor means the newest page.
    std::int64_t riga = 0;
    auto store = test_engine(client()).store.lock();
    EXPECT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      store::NewMessage m;
      m.peer = c.address;
      m.outgoing = uscente;
      m.at_ms = at_ms;
      m.state = uscente ? "inviato" : "ricevuto";
      // Built before the next line moves `uid` away. For uid "b" the body is "testo b".
      m.body = "testo " + uid;
      m.uid = std::move(uid);
      m.expires_at = scade;
      m.attachment = std::move(allegato);
      QV_TRY(riga, store::store_message(s, m, {}, m.at_ms));
      return {};
    }));
    return riga;
  }
  // Doubled braces are fmt's escape for literal ones. `at_ms` is unsigned, so the test that needs
  // a negative time writes its JSON by hand.
  std::string pagina(const protocol::Contact& c, std::uint64_t at_ms, std::int64_t id, std::uint32_t limite) {
    return chiama("qv_client_messages_before",
                  fmt::format(R"({{"peer":"{}","before_at_ms":{},"before_id":{},"limit":{}}})", testo(c), at_ms, id, limite));
  }

  std::shared_ptr<Protezione> protezione = std::make_shared<Protezione>();
};

TEST_F(Storia, PagesGoBackOnTheStrictTimeAndIdCursorNewestFirst) {
  const auto bea = contatto("bea", 3);
  scrivi(bea, 1'000, "a");
  scrivi(bea, 2'000, "b");
  const auto c = scrivi(bea, 2'000, "c");
  scrivi(bea, 2'000, "d");
  scrivi(bea, 3'000, "e");

  // Any time with id 0 is the newest page.
  EXPECT_EQ(uids_in_order(pagina(bea, 0, 0, 2)), (std::vector<std::string>{"e", "d"}));
  // A negative id is no cursor either. Were the time 1 applied, nothing would be older than it and
  // the page would come back empty.
  EXPECT_EQ(uids_in_order(pagina(bea, 1, -4, 0)), (std::vector<std::string>{"e", "d", "c", "b", "a"}));
  // The same millisecond is split by id, never repeated nor skipped.
  EXPECT_EQ(uids_in_order(pagina(bea, 2'000, c, 10)), (std::vector<std::string>{"b", "a"}));
  std::vector<std::string> tutte;
  std::uint64_t at = 0;
  std::int64_t id = 0;
  // Pages of two give e d, then c b, then a, then nothing, which ends the loop. After the first
  // page the cursor is 2'000 with d's id, so the second page starts inside that same millisecond.
  for (;;) {
    const auto r = pagina(bea, at, id, 2);
    const auto qui = uids_in_order(r);
    if (qui.empty()) break;
    tutte.insert(tutte.end(), qui.begin(), qui.end());
    // A row's JSON opens with its `allegato` key and the page runs newest first, so the last such
    // opening is the oldest row, the one the next cursor must name.
    const auto ultimo = r.rfind(R"({"allegato")");
    at = std::stoull(r.substr(r.find(R"("at_ms":)", ultimo) + 8));
    // The opening quote in the search keeps `"media_id":` and `"allegato_id":` from matching,
    // since there an underscore comes before `id`. The key is 5 characters long.
    id = std::stoll(r.substr(r.find(R"("id":)", ultimo) + 5));
  }
  EXPECT_EQ(tutte, (std::vector<std::string>{"e", "d", "c", "b", "a"}));
}

// Of 510 rows, limit 0 returns 500 and limit 600 returns all 510: the 500 is what zero stands for,
// not a ceiling on what a caller may ask.
TEST_F(Storia, LimitZeroAsksForFiveHundred) {
  const auto bea = contatto("bea", 3);
  for (int i = 0; i < 510; ++i) scrivi(bea, 1'000 + static_cast<std::uint64_t>(i), fmt::format("m{}", i));
  EXPECT_EQ(uids_in_order(pagina(bea, 0, 0, 0)).size(), 500u);
  EXPECT_EQ(uids_in_order(pagina(bea, 0, 0, 600)).size(), 510u);
}

TEST_F(Storia, ExpiredLockedAndUnknownChats) {
  const auto bea = contatto("bea", 3);
  // Both expiry times are built on this one reading, a millisecond apart, so the clock must not
  // advance before the page is asked. A row expiring exactly now is already gone; one expiring at
  // now + 1 is still shown.
  const auto adesso = static_cast<std::int64_t>(orologio->unix_ms());
  scrivi(bea, 1'000, "resta");
  scrivi(bea, 2'000, "scade-ora", std::nullopt, false, adesso);
  scrivi(bea, 3'000, "scade-dopo", std::nullopt, false, adesso + 1);
  EXPECT_EQ(uids_in_order(pagina(bea, 0, 0, 0)), (std::vector<std::string>{"scade-dopo", "resta"}));

  const auto cleo = contatto("cleo", 5);
  scrivi(cleo, 1'000, "segreto");
  discrezione(cleo, false, true);
  EXPECT_EQ(pagina(cleo, 0, 0, 0), kBloccata);
  auto& sblocchi = *guscio.stati.trova<Sblocchi>();
  // The unlock is recorded against the generation just read. The test does not take the chat's
  // lock off, yet the same request now gets its rows.
  ASSERT_TRUE(sblocco_record(sblocchi, testo(cleo), sblocchi.generazione()));
  EXPECT_EQ(uids_in_order(pagina(cleo, 0, 0, 0)), (std::vector<std::string>{"segreto"}));

  // A peer that is not an address gets the locked reply, while a well-formed address with no
  // contact behind it gets `contatto_sconosciuto`. The random UUID below keeps that address from
  // matching bea or cleo.
  EXPECT_EQ(chiama("qv_client_messages_before", R"({"peer":"nessuno","before_at_ms":0,"before_id":0,"limit":0})"),
            kBloccata);
  protocol::Contact estraneo;
  estraneo.address = {protocol::RealmId::public_realm(), Uuid::random()};
  EXPECT_NE(pagina(estraneo, 0, 0, 0).find(R"("code":"contatto_sconosciuto")"), std::string::npos);
  // A negative time is no cursor of this command: the call itself is refused.
  EXPECT_TRUE(chiama("qv_client_messages_before", R"({"peer":"x","before_at_ms":-1,"before_id":0,"limit":0})")
                  .starts_with("rifiuto invalid args `before_at_ms` for command `qv_client_messages_before`"));
}

TEST_F(Storia, MediaHandlesAndWhetherTheyLoadByThemselves) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5, true);
  // The limit is inclusive: 8'388'608, which is 8 * 1024 * 1024, still loads by itself and one
  // more does not.
  scrivi(bea, 1'000, "al-limite", foto_di_prova(8'388'608));
  scrivi(bea, 2'000, "oltre", foto_di_prova(8'388'609));
  scrivi(cleo, 1'000, "dalla-richiesta", foto_di_prova(10));
  scrivi(cleo, 2'000, "mia", foto_di_prova(10), true);
  scrivi(bea, 3'000, "senza");

  const auto nota = pagina(bea, 0, 0, 0);
  EXPECT_NE(nota.find(R"("allegato":null,"anteprima":null,"at_ms":3000)"), std::string::npos) << nota;
  // Cuts one row out of the page, from its uid back to the nearest `{"allegato"`. This works
  // because the flag and the handles come before `uid` in the row. Both handles must be there
  // whichever way the flag goes.
  const auto da_solo = [](const std::string& r, std::string_view uid) {
    const auto fine = r.find(fmt::format(R"("uid":"{}")", uid));
    const auto inizio = r.rfind(R"({"allegato")", fine);
    const auto v = r.substr(inizio, fine - inizio);
    EXPECT_NE(v.find(R"("media_id":")"), std::string::npos) << v;
    EXPECT_NE(v.find(R"("allegato_id":")"), std::string::npos) << v;
    return v.find(R"("da_solo":true)") != std::string::npos;
  };
  EXPECT_TRUE(da_solo(nota, "al-limite"));
  EXPECT_FALSE(da_solo(nota, "oltre"));
  // In a chat that is still a request only what we sent may load by itself.
  const auto richiesta = pagina(cleo, 0, 0, 0);
  EXPECT_FALSE(da_solo(richiesta, "dalla-richiesta"));
  EXPECT_TRUE(da_solo(richiesta, "mia"));
}

TEST_F(Storia, AProtectedPictureOfTheOpenChatTakesTheWindowOutOfCaptures) {
  const auto bea = contatto("bea", 3);
  const auto dario = contatto("dario", 7);
  // The second argument marks the picture as protected. Both chats get one, so what sets them
  // apart is which of them is open.
  scrivi(bea, 1'000, "protetta", foto_di_prova(100, true));
  scrivi(dario, 1'000, "altrove", foto_di_prova(100, true));
  ASSERT_TRUE(protezione->open_conversation(testo(bea), [](bool) { return std::expected<bool, std::string>{true}; }));
  ASSERT_FALSE(protezione->applicata());

  // Registered, but not of the open chat: no handle, the window as it was.
  const auto altrove = pagina(dario, 0, 0, 0);
  EXPECT_NE(altrove.find(R"("media_id":null)"), std::string::npos) << altrove;
  EXPECT_FALSE(protezione->applicata());

  // Without a main window the exclusion fails: the page comes all the same, its picture dropped.
  const auto senza = pagina(bea, 0, 0, 0);
  EXPECT_NE(senza.find(R"("uid":"protetta")"), std::string::npos) << senza;
  EXPECT_NE(senza.find(R"("media_id":null)"), std::string::npos) << senza;
  EXPECT_NE(senza.find(R"("allegato_id":null)"), std::string::npos) << senza;
  EXPECT_FALSE(protezione->applicata());
  // The registry itself must have let go of the picture, not just the reply: no entry may be left
  // saying that the open chat shows protected content while the window is not excluded.
  EXPECT_FALSE(registro_has_protected_of_open_chat(registro()));
}

// The window applies an event about a row with no command of its own: the event carries the row
// as the page shows it, and nothing where the page would show nothing.
TEST_F(Storia, EventsAboutARowCarryItAsThePageShowsIt) {
  namespace eventi = client::eventi;
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto p = testo(bea);
  const auto adesso = static_cast<std::int64_t>(orologio->unix_ms());
  const auto foto = scrivi(bea, 1'000, "foto", foto_di_prova(10));
  const auto mia = scrivi(bea, 2'000, "mia", std::nullopt, true);
  const auto scaduta = scrivi(bea, 3'000, "scaduta", std::nullopt, false, adesso);
  const auto segreta = scrivi(cleo, 1'000, "segreto");
  discrezione(cleo, false, true);
  const auto storia = pagina(bea, 0, 0, 0);

  struct Caso {
    const char* nome;
    client::ClientEvent evento;
    std::optional<std::string> uid;
  };
  // The accepted event carries a row id but no chat, so its row has to be found by that id alone.
  // An event without a row id, or with one that matches no row, gets nothing attached.
  const std::vector<Caso> casi = {
      {"ricevuto", eventi::MessageReceived{.peer = p, .peer_name = "bea", .body = "testo foto", .uid = "foto", .row_id = foto},
       "foto"},
      {"in coda", eventi::MessageQueued{p, mia}, "mia"},
      {"accettato, che non nomina la chat", eventi::MessageAccepted{"c1", mia}, "mia"},
      {"modificato", eventi::MessageEdited{p, "mia", "testo mia", mia}, "mia"},
      {"accettato senza riga", eventi::MessageAccepted{"c2"}, std::nullopt},
      {"scaduto", eventi::MessageReceived{.peer = p, .peer_name = "bea", .body = "", .uid = "scaduta", .row_id = scaduta}, std::nullopt},
      {"di una chat bloccata", eventi::MessageReceived{.peer = testo(cleo), .peer_name = "cleo", .body = "", .uid = "segreto",
                                                      .row_id = segreta},
       std::nullopt},
      {"una riga che non c'e'", eventi::MessageDeleted{p, "x", 999'999}, std::nullopt},
      {"una reazione, che non cambia la riga", eventi::ReactionChanged{p, "foto", "bea", "+"}, std::nullopt},
  };
  const VetrinaDellaStoria vetrina{registro(), *protezione, nullptr, orologio->unix_ms()};
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto lista = events_to_json({caso.evento}, {});
    ASSERT_TRUE(lista);
    // New for each case, so a chat's discretion read for one case cannot answer for the next.
    DiscrezioneDelLotto lotto;
    attach_event_rows(*lista, *nucleo, vetrina, lotto);
    const auto& membri = std::get<protocol::json::Value::Object>(std::get<protocol::json::Value::Array>(lista->data)[0].data);
    const auto riga = std::ranges::find(membri, std::string_view("riga"), &protocol::json::Member::key);
    // The row goes where its key falls, as the event's other members are.
    EXPECT_TRUE(std::ranges::is_sorted(membri, {}, &protocol::json::Member::key)) << protocol::json::to_json(*lista);
    if (!caso.uid) {
      EXPECT_EQ(riga, membri.end());
      continue;
    }
    ASSERT_NE(riga, membri.end());
    const auto scritta = protocol::json::to_json(riga->value);
    EXPECT_NE(scritta.find(fmt::format(R"("uid":"{}")", *caso.uid)), std::string::npos) << scritta;
    if (*caso.uid == "foto") {
      // The picture gets a handle of its own, served like the page's.
      EXPECT_NE(scritta.find(R"("media_id":")"), std::string::npos) << scritta;
    } else {
      // With no picture there is no handle to differ, so the row's text must occur in the page
      // character for character.
      EXPECT_NE(storia.find(scritta), std::string::npos) << scritta << "\n" << storia;
    }
  }
}

// The engine's handle, counting the reads of each chat's discretion.
class DiscrezioneContata final : public ClientCheInoltra {
 public:
  using ClientCheInoltra::ClientCheInoltra;
  std::expected<bool, Guaio> chat_hidden_or_locked(std::string_view peer) override {
    ++letture[std::string(peer)];
    return ClientCheInoltra::chat_hidden_or_locked(peer);
  }
  // Keyed by the chat's address text. Indexing a chat that was not read gives 0, so the test's
  // comparison with 1 catches a missing read as well as a repeated one.
  std::map<std::string, int, std::less<>> letture;
};

// Keeps only the payload of the latest emission; a second one would replace the first. The test
// makes a new window for each batch.
struct FinestraPrincipale final : Finestre {
  std::string ricevuto;
  void emit_to(std::string_view, std::string_view, std::string payload) override { ricevuto = std::move(payload); }
};

// Moves on by one character after each match, so overlapping matches count: "aa" is found twice in
// "aaa".
std::size_t occurrences(std::string_view testo, std::string_view cosa) {
  std::size_t n = 0;
  for (auto at = testo.find(cosa); at != std::string_view::npos; at = testo.find(cosa, at + 1)) ++n;
  return n;
}

// A burst in batches as the pump hands them to the window, rows attached and then content
// blanked: a chat hidden or locked, from the start or between two batches, shows neither a row
// nor a body from the batch after the change on, one opened again shows both, and each batch reads
// each chat's discretion once however many of its messages it carries.
TEST_F(Storia, EachBatchReadsEachChatsDiscretionOnceAndShowsNothingOfAHiddenOne) {
  namespace eventi = client::eventi;
  struct Stato {
    bool nascosta = false;
    bool bloccata = false;
    bool mostrata() const { return !nascosta && !bloccata; }
  };
  struct Caso {
    const char* nome;
    Stato primo, secondo;  // before each batch
  };
  const std::vector<Caso> casi = {
      {"aperta", {}, {}},
      {"nascosta", {true, false}, {true, false}},
      {"bloccata", {false, true}, {false, true}},
      {"nascosta tra i due lotti", {}, {true, false}},
      {"bloccata tra i due lotti", {}, {false, true}},
      {"riaperta tra i due lotti", {true, true}, {}},
  };
  // More than one, so that a read per message would show up as 3 instead of 1.
  constexpr int kPerChat = 3;
  std::vector<protocol::Contact> chat;
  std::vector<std::array<std::vector<client::ClientEvent>, 2>> eventi_della_chat(casi.size());
  for (std::size_t i = 0; i < casi.size(); ++i) {
    chat.push_back(contatto(fmt::format("chat{}", i), static_cast<std::uint8_t>(10 + 2 * i)));
    for (int lotto = 0; lotto < 2; ++lotto) {
      for (int k = 0; k < kPerChat; ++k) {
        const auto uid = fmt::format("c{}l{}m{}", i, lotto, k);
        const auto at = static_cast<std::uint64_t>(1'000 + 100 * lotto + k);
        // The rows of both batches are stored before any discretion is set, so hiding or locking a
        // chat later can change only what is shown of them.
        const auto riga = scrivi(chat[i], at, uid);
        eventi_della_chat[i][lotto].push_back(eventi::MessageReceived{
            .peer = testo(chat[i]), .peer_name = "chi", .body = "testo " + uid, .at_ms = at, .uid = uid, .row_id = riga});
      }
    }
  }
  auto vero = *nucleo->nucleo_client();
  auto contata = std::make_shared<DiscrezioneContata>(vero);
  nucleo->imposta_stato(std::shared_ptr<Client>(contata));
  const VetrinaDellaStoria vetrina{registro(), *protezione, nullptr, orologio->unix_ms()};
  for (int lotto = 0; lotto < 2; ++lotto) {
    SCOPED_TRACE(lotto);
    std::vector<client::ClientEvent> batch;
    // Interleaves the chats: message 0 of all six, then message 1, then message 2, 18 events in
    // all. Remembering just the previous event's chat would not be enough to read each chat once.
    for (int k = 0; k < kPerChat; ++k) {
      for (std::size_t i = 0; i < casi.size(); ++i) batch.push_back(eventi_della_chat[i][lotto][k]);
    }
    for (std::size_t i = 0; i < casi.size(); ++i) {
      const auto& stato = lotto == 0 ? casi[i].primo : casi[i].secondo;
      discrezione(chat[i], stato.nascosta, stato.bloccata);
    }
    // Cleared after the discretion is set, so reads made while setting it are not counted.
    contata->letture.clear();
    auto lista = events_to_json(batch, {});
    ASSERT_TRUE(lista);
    // One object serves both steps, so what is read while attaching the rows is still at hand when
    // forwarding blanks the bodies; separate objects could not share that read. Forwarding comes
    // last because it takes the list by move.
    DiscrezioneDelLotto discrezione_del_lotto;
    attach_event_rows(*lista, *nucleo, vetrina, discrezione_del_lotto);
    FinestraPrincipale finestra;
    forward_nucleo_eventi(std::move(*lista), nucleo.get(), discrezione_del_lotto, finestra);
    std::size_t righe = 0;
    for (std::size_t i = 0; i < casi.size(); ++i) {
      SCOPED_TRACE(casi[i].nome);
      const bool mostrata = (lotto == 0 ? casi[i].primo : casi[i].secondo).mostrata();
      // Three chats are shown in the first batch and two in the second, so `righe` comes to 9 and
      // then 6.
      if (mostrata) righe += kPerChat;
      EXPECT_EQ(contata->letture[testo(chat[i])], 1);
      for (const auto& e : eventi_della_chat[i][lotto]) {
        const auto& m = std::get<eventi::MessageReceived>(e);
        // The event's body and its row's, or neither.
        EXPECT_EQ(occurrences(finestra.ricevuto, fmt::format(R"("{}")", m.body)), mostrata ? 2u : 0u) << m.uid;
      }
    }
    EXPECT_EQ(occurrences(finestra.ricevuto, R"("riga":)"), righe) << finestra.ricevuto;
  }
  nucleo->imposta_stato(std::move(vero));
}

}  // namespace
}  // namespace qv::desktop::test
