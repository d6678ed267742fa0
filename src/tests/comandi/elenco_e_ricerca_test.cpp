// The chat list and the searches through the dispatcher, the engine on the test service.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "comandi/client_di_prova.hpp"
#include "comandi/tabella.hpp"
#include "comandi/voci_degli_eventi.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/client/client.hpp"
#include "qv/client/facciata/bozze.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/client/facciata/stato_conversazione.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/esecuzione/orologio.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/messaggi/righe.hpp"
#include "qv/varco/viste_persone.hpp"
#include "viste/chiusura.hpp"
#include "viste/sblocchi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

using std::chrono::seconds;

constexpr std::string_view kBloccata = R"(ok {"error":"questa chat e' bloccata: si apre con la passphrase di questo PC"})";

// Puts rows straight into the engine's store, so that a test chooses their times, uids and expiry,
// and then asks its questions through the dispatcher. Each writing helper holds the store's lock
// until it returns, and no longer, so the commands called afterwards find the store free.
struct ElencoERicerca : ConClient {
  Sblocchi& sblocchi() { return *guscio.stati.trova<Sblocchi>(); }
  // The unlock is recorded under the generation current at this moment and stamped by the test
  // clock, so `orologio->avanza` is what makes it age.
  void sblocca(std::string_view chat) { ASSERT_TRUE(sblocco_record(sblocchi(), chat, sblocchi().generazione())); }

  // `quanti` received rows of `body`, one millisecond apart from `dal_ms`: their row ids.
  std::vector<std::int64_t> scrivi(const protocol::Contact& c, int quanti, std::string body, std::uint64_t dal_ms,
                                   std::optional<std::int64_t> scade = std::nullopt) {
    std::vector<std::int64_t> righe;
    auto store = test_engine(client()).store.lock();
    // All the rows go into one transaction. The check is an EXPECT because a function that returns
    // a value cannot use ASSERT, so after a failure the test goes on with whatever ids were
    // collected.
    EXPECT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      for (int i = 0; i < quanti; ++i) {
        store::NewMessage m;
        m.peer = c.address;
        m.at_ms = dal_ms + static_cast<std::uint64_t>(i);
        m.state = "ricevuto";
        m.body = body;
        // The uid is built from name, start time and index: `scrivi(bea, 2, ..., 1'000)` writes
        // "bea-1000-0" at 1000 and "bea-1000-1" at 1001. Tests use these uids literally, and a
        // second batch for the same contact needs another `dal_ms` to avoid repeating them.
        m.uid = fmt::format("{}-{}-{}", c.username, dal_ms, i);
        m.expires_at = scade;
        QV_TRY(auto riga, store::store_message(s, m, {}, m.at_ms));
        righe.push_back(riga);
      }
      return {};
    }));
    return righe;
  }
  // A row of a group this device has joined, sent by `da`.
  void scrivi_al_gruppo(std::string_view group_id, const protocol::Contact& da, std::string body, std::int64_t at_ms) {
    auto store = test_engine(client()).store.lock();
    EXPECT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      // Makes sure the group's scope key exists before the row is written. This lets a test use an
      // id such as "g1" without creating the group through `nuovo_gruppo` first.
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo(group_id)));
      protocol::SealedGroupMessage m;
      m.sender = testo(da);
      m.body = std::move(body);
      // The uid depends on the group and the time alone, so two messages in one group must be
      // given different `at_ms` values.
      m.uid = fmt::format("{}-{}", group_id, at_ms);
      QV_TRY_VOID(store::group_message_insert(s, {std::string(group_id), false, protocol::json::to_json(m), at_ms, "ricevuto"}));
      return {};
    }));
  }
  // The group is now `da`'s invitation, not yet accepted.
  void fai_invito(const std::string& group_id, const protocol::Contact& da) {
    auto store = test_engine(client()).store.lock();
    // The group must already exist, since the stored record is read and dereferenced without a
    // check. Everything else in it is kept; just the name of who sent the request is filled in
    // before it is written back.
    auto g = *protocol::parse_group_info(as_bytes(**store::group_get(*store, group_id)));
    g.richiesta_da = testo(da);
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
  }
  static std::size_t quanti(const std::string& risposta) {
    std::size_t n = 0;
    // Counts the hits in a reply by their `"uid":` keys, one to a message view. The opening quote
    // is part of the needle, so a key such as `"message_uid":` does not count, and quotes inside a
    // message's text are escaped in JSON and cannot match either.
    for (auto at = risposta.find(R"("uid":)"); at != std::string::npos; at = risposta.find(R"("uid":)", at + 1)) ++n;
    return n;
  }
  // The query is pasted into the JSON as it is, so it must not hold quotes or backslashes.
  std::string cerca(std::string_view query) { return chiama("qv_client_search", fmt::format(R"({{"query":"{}"}})", query)); }
  std::string cerca_in(const protocol::Contact& c, std::string_view query) {
    return chiama("qv_client_search_peer", fmt::format(R"({{"peer":"{}","query":"{}"}})", testo(c), query));
  }
};

TEST_F(ElencoERicerca, TheChatListIsTheFacadesListWithRequestsFlaggedAndHiddenChatsAbsent) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5, true);
  const auto dario = contatto("dario", 7);
  const auto elio = contatto("elio", 9);
  discrezione(dario, true, false);
  discrezione(elio, false, true);
  scrivi(bea, 1, "ciao bea", 1'000);
  scrivi(elio, 1, "segreto di elio", 2'000);

  const auto risposta = chiama("qv_client_conversations", "{}");
  // The expected reply is built from the facade's own list, which proves that the command adds and
  // drops nothing. The literal checks below then pin what that list must say, which the comparison
  // alone would not. The lambda's written return type turns the plain vector into the result type
  // the reply builder takes.
  EXPECT_EQ(risposta, "ok " + protocol::json::to_json(varco::reply_json_chat_list(
                                  [&]() -> varco::Esito<std::vector<varco::ChatListItem>> {
                                    return *client::conversations(client());
                                  }())));
  EXPECT_NE(risposta.find(testo(bea)), std::string::npos);
  EXPECT_NE(risposta.find(testo(cleo)), std::string::npos);
  EXPECT_EQ(risposta.find(testo(dario)), std::string::npos);
  EXPECT_NE(risposta.find(R"("richiesta":true)"), std::string::npos);
  EXPECT_NE(risposta.find(R"("anteprima":"ciao bea")"), std::string::npos);
  // A locked chat is listed without a word of its content.
  EXPECT_NE(risposta.find(testo(elio)), std::string::npos);
  EXPECT_EQ(risposta.find("segreto"), std::string::npos);
}

TEST_F(ElencoERicerca, AHitIsAnsweredAsItsMessageView) {
  const auto bea = contatto("bea", 3);
  const auto riga = scrivi(bea, 1, "Ci vediamo al Molo", 1'234)[0];
  // The whole view is spelled out: keys in alphabetical order, and absent values present as null
  // instead of left out.
  const auto atteso = fmt::format(
      R"(ok {{"ok":[{{"allegato":null,"anteprima":null,"at_ms":1234,"body":"Ci vediamo al Molo","deleted":false,)"
      R"("edited":false,"expires_at":null,"forwarded":false,"group_id":null,"id":{},"nome_mostrato":null,"outgoing":false,"peer":"{}",)"
      R"("reply_to":null,"sistema":null,"sondaggio":null,"speciale":null,"speciale_lat_e6":null,"speciale_lon_e6":null,)"
      R"("speciale_testo":null,"state":"ricevuto","uid":"bea-1234-0"}}]}})",
      riga, testo(bea));
  // The stored text has "Molo" and the two searches ask for "molo" and "MOLO", so case is ignored
  // both across all chats and within one.
  EXPECT_EQ(cerca("molo"), atteso);
  EXPECT_EQ(cerca_in(bea, "MOLO"), atteso);
  // An empty query finds nothing; it does not match every message.
  for (const auto& vuota : {"", "nessuno"}) {
    EXPECT_EQ(cerca(vuota), R"(ok {"ok":[]})");
    EXPECT_EQ(cerca_in(bea, vuota), R"(ok {"ok":[]})");
  }
}

TEST_F(ElencoERicerca, ClosedChatsHitsAreLeftOutUntilUnlockedWithinThreeHundredSeconds) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto dario = contatto("dario", 7);
  discrezione(cleo, false, true);
  discrezione(dario, true, false);
  // The counts differ from chat to chat, 3, 4 and 5, plus one group row, so a wrong total points
  // to the chat that was let in or left out.
  scrivi(bea, 3, "trovami", 1'000);
  scrivi(cleo, 4, "trovami", 2'000);
  scrivi(dario, 5, "trovami", 3'000);
  // A joined group's hits stay, though their sender's own chat is locked.
  scrivi_al_gruppo("g1", cleo, "trovami nel gruppo", 4'000);

  // 4 is Bea's three rows plus the group's one.
  EXPECT_EQ(quanti(cerca("trovami")), 4u);
  for (const auto& chiusa : {cleo, dario}) EXPECT_EQ(cerca_in(chiusa, "trovami"), kBloccata);
  // A peer that does not parse as an address gets the same reply as a locked chat, so the search
  // fails closed when it cannot tell which chat is meant.
  EXPECT_EQ(chiama("qv_client_search_peer", R"({"peer":"non un indirizzo","query":"trovami"})"), kBloccata);

  sblocca(testo(cleo));
  sblocca(testo(dario));
  orologio->avanza(seconds(299));
  // With both chats unlocked the total is 3 + 4 + 5 + 1 = 13. Cleo's own chat still gives 4 below,
  // because her group message belongs to the group.
  EXPECT_EQ(quanti(cerca("trovami")), 13u);
  EXPECT_EQ(quanti(cerca_in(cleo, "trovami")), 4u);
  EXPECT_EQ(quanti(cerca_in(dario, "trovami")), 5u);
  // One more second brings the unlocks to 300 seconds, where they stop counting, and the results
  // go back to those before the unlock.
  orologio->avanza(seconds(1));
  EXPECT_EQ(quanti(cerca("trovami")), 4u);
  EXPECT_EQ(cerca_in(cleo, "trovami"), kBloccata);
}

TEST_F(ElencoERicerca, AGroupAwaitingOurAcceptanceKeepsItsMessagesOutOfTheSearch) {
  const auto bea = contatto("bea", 3);
  const auto accolto = nuovo_gruppo("accolto");
  const auto invito = nuovo_gruppo("invito");
  // The two groups are made alike; this call is the sole difference between them, so the missing
  // hit can come from nothing else.
  fai_invito(invito, bea);
  scrivi_al_gruppo(accolto, bea, "trovami qui", 1'000);
  scrivi_al_gruppo(invito, bea, "trovami la", 2'000);
  const auto risposta = cerca("trovami");
  EXPECT_EQ(quanti(risposta), 1u) << risposta;
  EXPECT_NE(risposta.find("trovami qui"), std::string::npos) << risposta;
}

// Each check of a chat reads the unlock clock once: the reads count the checks.
class OrologioCheConta final : public esecuzione::Orologio {
 public:
  explicit OrologioCheConta(std::shared_ptr<esecuzione::Orologio> sotto) : sotto_(std::move(sotto)) {}
  esecuzione::Istante adesso() const override {
    // The override is const, hence the mutable counter. Only reads of `adesso` are counted;
    // `unix_ms` and the waits pass straight through to the wrapped clock.
    ++letture;
    return sotto_->adesso();
  }
  std::uint64_t unix_ms() const override { return sotto_->unix_ms(); }
  boost::asio::awaitable<void> fino_a(esecuzione::Istante quando) override { return sotto_->fino_a(quando); }
  mutable int letture = 0;

 private:
  std::shared_ptr<esecuzione::Orologio> sotto_;
};

TEST_F(ElencoERicerca, OneCallChecksEachChatOnceAndKeepsItsAnswer) {
  const auto bea = contatto("bea", 3);
  const auto cleo = contatto("cleo", 5);
  const auto dario = contatto("dario", 7);
  discrezione(cleo, false, true);
  discrezione(dario, true, false);
  auto contato = std::make_shared<OrologioCheConta>(orologio);
  // A separate set of unlocks on the counting clock, apart from the one registered in the shell,
  // so nothing else in the fixture adds to the count.
  Sblocchi sblocchi_contati(contato);
  ChiusureDellaChiamata chiusure(client(), sblocchi_contati);
  // The hits of a search, chat by chat, as they come: five of Cleo's among the others.
  struct Colpo {
    const protocol::Contact* chat;
    bool chiusa;
  };
  // Nine lookups over three chats, deliberately interleaved: remembering just the previous chat
  // would check Cleo again each time she comes back.
  const Colpo colpi[] = {{&cleo, true}, {&cleo, true}, {&bea, false}, {&dario, true}, {&cleo, true},
                         {&dario, true}, {&bea, false}, {&cleo, true}, {&cleo, true}};
  for (const auto& c : colpi) EXPECT_EQ(chiusure.chiusa(testo(*c.chat)), c.chiusa) << c.chat->username;
  // One read for each of the three chats, the open one included: an answer of "not closed" is
  // remembered as well.
  EXPECT_EQ(contato->letture, 3);
  // An unlock made during the call changes nothing for it; the next call sees it.
  ASSERT_TRUE(sblocco_record(sblocchi_contati, testo(cleo), sblocchi_contati.generazione()));
  // Taken after the unlock above, so that a clock read made while recording it is not blamed on
  // the lookup.
  const auto letture_prima = contato->letture;
  EXPECT_TRUE(chiusure.chiusa(testo(cleo)));
  EXPECT_EQ(contato->letture, letture_prima);
  // A new object stands for the next call and starts with nothing remembered. It reads the clock
  // once for Cleo, now unlocked, and once for Dario, still hidden, hence the two extra reads.
  ChiusureDellaChiamata dopo(client(), sblocchi_contati);
  EXPECT_FALSE(dopo.chiusa(testo(cleo)));
  EXPECT_TRUE(dopo.chiusa(testo(dario)));
  EXPECT_EQ(contato->letture, letture_prima + 2);
}

TEST_F(ElencoERicerca, ExpiredTimedHitsAreNotShownThoughTheStoreHoldsThem) {
  const auto bea = contatto("bea", 3);
  const auto adesso = static_cast<std::int64_t>(orologio->unix_ms());
  // A row expires at its very millisecond: the two with `expires_at` equal to now are already left
  // out, while the three due one millisecond later still show. With the untimed row that makes 4,
  // and 1 after the clock moves by a millisecond.
  scrivi(bea, 2, "a tempo", 1'000, adesso);
  scrivi(bea, 3, "a tempo", 2'000, adesso + 1);
  scrivi(bea, 1, "a tempo", 3'000);
  EXPECT_EQ(quanti(cerca("a tempo")), 4u);
  EXPECT_EQ(quanti(cerca_in(bea, "a tempo")), 4u);
  orologio->avanza(std::chrono::milliseconds(1));
  EXPECT_EQ(quanti(cerca("a tempo")), 1u);
  EXPECT_EQ(quanti(cerca_in(bea, "a tempo")), 1u);
}

TEST_F(ElencoERicerca, SearchesStopAtTwoHundredEverywhereAndAThousandInOneChat) {
  const auto bea = contatto("bea", 3);
  // 1,100 rows exceed both limits, so each search shows its own cap and not the number of rows
  // available.
  scrivi(bea, 1'100, "molti", 1'000);
  const auto ovunque = cerca("molti");
  EXPECT_EQ(quanti(ovunque), 200u);
  // Newest first.
  EXPECT_LT(ovunque.find(R"("uid":"bea-1000-1099")"), ovunque.find(R"("uid":"bea-1000-1098")"));
  EXPECT_EQ(quanti(cerca_in(bea, "molti")), 1'000u);
}

TEST_F(ElencoERicerca, ReactionsAndDraftsAreAnsweredAsTheirViews) {
  const auto bea = contatto("bea", 3);
  scrivi(bea, 1, "foto", 1'000);
  {
    // The inner block ends the store's lock before the next command is sent.
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::put_reaction(*store, bea.address, "bea-1000-0", as_bytes(std::string("anna")), "👍", 1));
  }
  EXPECT_EQ(chiama("qv_client_reactions", fmt::format(R"({{"peer":"{}"}})", testo(bea))),
            R"(ok {"ok":[{"chi":"anna","emoji":"👍","message_uid":"bea-1000-0"}]})");
  ASSERT_TRUE(client::set_group_draft(client(), "g1", "al gruppo"));
  const auto risposta = chiama("qv_client_drafts", "{}");
  // The draft's time is not fixed by this test, so the reply is compared on both sides of it.
  EXPECT_TRUE(risposta.starts_with(R"(ok {"ok":[{"at_ms":)")) << risposta;
  EXPECT_TRUE(risposta.ends_with(R"(,"id":"g1","kind":"group","text":"al gruppo"}]})")) << risposta;
}

// The window redraws a chat's line from the event that moved it: the event carries the line as
// the list shows it after the change, and nothing for a chat under discretion or a kind that
// leaves the line as it was.
TEST_F(ElencoERicerca, EventsThatMoveAChatsLineCarryItAsTheListShowsIt) {
  namespace eventi = client::eventi;
  namespace json = protocol::json;
  const auto bea = contatto("bea", 3);
  const auto dario = contatto("dario", 7);
  const auto elio = contatto("elio", 9);
  discrezione(dario, true, false);
  discrezione(elio, false, true);
  const auto p = testo(bea);
  // Two unread rows, "bea-1000-0" and "bea-1000-1". The events below leave their body empty, so
  // the text found in a line must have been read from the store.
  const auto righe = scrivi(bea, 2, "ciao bea", 1'000);
  scrivi(dario, 1, "nascosto", 1'000);
  scrivi(elio, 1, "segreto", 1'000);

  // The cases run in order on one store and their `prima` steps are not undone: after the deletion
  // case, "bea-1000-1" stays gone for the cases that follow. An empty `vi_si_legge` means that the
  // event must carry no line at all.
  struct Caso {
    const char* nome;
    std::function<void()> prima;
    client::ClientEvent evento;
    // Where the line carried shows the change.
    std::optional<std::string> vi_si_legge;
  };
  const std::vector<Caso> casi = {
      {"ricevuto", [] {}, eventi::MessageReceived{.peer = p, .peer_name = "bea", .body = "", .uid = "bea-1000-1", .row_id = righe[1]},
       R"("non_letti":2)"},
      {"in coda", [] {}, eventi::MessageQueued{p, righe[1]}, R"("anteprima":"ciao bea")"},
      {"sincronizzato", [] {}, eventi::MessageSynced{p, "", 1'001, righe[1]}, R"("ultimo_ms":1001)"},
      {"modificato", [] {}, eventi::MessageEdited{p, "bea-1000-1", "", righe[1]}, R"("peer":")" + p + "\""},
      {"eliminato per tutti, che ne toglie il testo",
       [&] {
         // The deletion is made in the store before the event is built, since the line shows the
         // store's state at the moment it is attached.
         auto store = test_engine(client()).store.lock();
         ASSERT_TRUE(store::erase_message_by_uid(*store, bea.address, "bea-1000-1", store::Direzione::Entrambe));
       },
       eventi::MessageDeleted{p, "bea-1000-1", righe[1]}, R"("anteprima":"")"},
      {"fissata da un altro dispositivo",
       [&] {
         // Only `pinned` is set in the patch. The event's own fields are left empty, so a true
         // value in the line comes from the stored conversation state.
         client::ConversationStatePatch fissa;
         fissa.pinned = true;
         ASSERT_TRUE(client::set_conversation_state(client(), p, fissa));
       },
       eventi::ConversationStateChanged{p, {}, {}, {}, {}}, R"("pinned":true)"},
      {"di una chat nascosta", [] {}, eventi::MessageReceived{.peer = testo(dario), .peer_name = "dario", .body = "", .uid = "x"},
       std::nullopt},
      {"di una chat bloccata", [] {}, eventi::MessageReceived{.peer = testo(elio), .peer_name = "elio", .body = "", .uid = "x"},
       std::nullopt},
      {"di un gruppo", [] {}, eventi::ConversationStateChanged{"g1", {}, {}, {}, {}}, std::nullopt},
      {"di nessun contatto", [] {}, eventi::MessageQueued{"chi-non-c-e", 1}, std::nullopt},
      {"una conferma, che non sposta la riga", [] {}, eventi::MessageAccepted{"c1", righe[0]}, std::nullopt},
      {"una reazione", [] {}, eventi::ReactionChanged{p, "bea-1000-0", "bea", "+"}, std::nullopt},
      {"una ricevuta di lettura", [] {}, eventi::MessagesRead{p, {"bea-1000-0"}}, std::nullopt},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // The change comes first and the line is attached afterwards; the other way round the line
    // would show the chat as it was before.
    caso.prima();
    auto lista = events_to_json({caso.evento}, {});
    ASSERT_TRUE(lista);
    attach_event_entries(*lista, *nucleo);
    const auto& membri = std::get<json::Value::Object>(std::get<json::Value::Array>(lista->data)[0].data);
    // The members must still be in key order after `voce` has been added, so it has to be inserted
    // at its place and not appended.
    EXPECT_TRUE(std::ranges::is_sorted(membri, {}, &json::Member::key)) << json::to_json(*lista);
    const auto voce = std::ranges::find(membri, std::string_view("voce"), &json::Member::key);
    if (!caso.vi_si_legge) {
      EXPECT_EQ(voce, membri.end()) << json::to_json(*lista);
      continue;
    }
    ASSERT_NE(voce, membri.end());
    const auto scritta = json::to_json(voce->value);
    EXPECT_NE(scritta.find(*caso.vi_si_legge), std::string::npos) << scritta;
    // The line must appear word for word in the list's reply, so the window can put it in place of
    // the old one without asking for the list again.
    const auto elenco = chiama("qv_client_conversations", "{}");
    EXPECT_NE(elenco.find(scritta), std::string::npos) << scritta << "\n" << elenco;
  }

  // A burst from one chat: each of its events carries the line as it stands after the whole burst.
  const auto dopo = scrivi(bea, 2, "ancora", 2'000);
  auto lista = events_to_json({eventi::MessageReceived{.peer = p, .peer_name = "bea", .body = "", .uid = "a", .row_id = dopo[0]},
                               eventi::MessageReceived{.peer = p, .peer_name = "bea", .body = "", .uid = "b", .row_id = dopo[1]}},
                              {});
  ASSERT_TRUE(lista);
  attach_event_entries(*lista, *nucleo);
  const auto elenco = chiama("qv_client_conversations", "{}");
  for (const auto& evento : std::get<json::Value::Array>(lista->data)) {
    const auto& membri = std::get<json::Value::Object>(evento.data);
    const auto voce = std::ranges::find(membri, std::string_view("voce"), &json::Member::key);
    ASSERT_NE(voce, membri.end());
    const auto scritta = json::to_json(voce->value);
    EXPECT_NE(scritta.find(R"("ultimo_ms":2001)"), std::string::npos) << scritta;
    EXPECT_NE(elenco.find(scritta), std::string::npos) << scritta << "\n" << elenco;
  }
}

// A locked chat's event carries, of its line, only its unread count, as the chat list answers it
// after the whole batch: no line and not a word of the chat's content.
TEST_F(ElencoERicerca, ALockedChatsEventCarriesOnlyItsUnreadCountAsTheListCountsIt) {
  namespace eventi = client::eventi;
  namespace json = protocol::json;
  const auto elio = contatto("elio", 9);
  discrezione(elio, false, true);
  const auto p = testo(elio);
  // Takes the unread count from the chat list itself, so the event is held to what the list says.
  // Elio is the sole contact here, hence the one entry, and the entry must also be marked as
  // locked.
  const auto conto = [&] {
    const auto risposta = chiama("qv_client_conversations", "{}");
    // Skips the three characters of "ok " to leave plain JSON. Its first member is the "ok" key,
    // whose value is the array of chats.
    auto valore = json::parse_value(std::string_view(risposta).substr(3), json::ValueForm::Parsed);
    EXPECT_TRUE(valore) << risposta;
    if (!valore) return std::string();
    const auto& voci = std::get<json::Value::Array>(std::get<json::Value::Object>(valore->data).at(0).value.data);
    EXPECT_EQ(voci.size(), 1U) << risposta;
    const auto& membri = std::get<json::Value::Object>(voci.at(0).data);
    EXPECT_NE(std::ranges::find(membri, json::Member{"chat_bloccata", json::Value{true}}), membri.end()) << risposta;
    return json::to_json(std::ranges::find(membri, std::string_view("non_letti"), &json::Member::key)->value);
  };
  // Two messages, then one more: each batch carries the count as it stands then.
  struct Passo {
    int nuovi;
    std::uint64_t dal_ms;
    std::string atteso;
  };
  // The count builds up in the store across the passes: 2 messages, then 2 + 1 = 3.
  for (const auto& [nuovi, dal_ms, atteso] : {Passo{2, 1'000, "2"}, Passo{1, 2'000, "3"}}) {
    SCOPED_TRACE(dal_ms);
    const auto righe = scrivi(elio, nuovi, "segreto", dal_ms);
    ASSERT_EQ(conto(), atteso);
    // Three kinds of event for the same chat in one batch: all of them must carry the same count,
    // not just the one for a received message.
    auto lista = events_to_json({eventi::MessageReceived{.peer = p, .peer_name = "elio", .body = "", .uid = "a", .row_id = righe[0]},
                                 eventi::MessageQueued{p, righe[0]}, eventi::MessageSynced{p, "", 1'001, righe[0]}},
                                {});
    ASSERT_TRUE(lista);
    attach_event_entries(*lista, *nucleo);
    const auto scritta = json::to_json(*lista);
    EXPECT_EQ(scritta.find("segreto"), std::string::npos) << scritta;
    for (const auto& evento : std::get<json::Value::Array>(lista->data)) {
      const auto& membri = std::get<json::Value::Object>(evento.data);
      EXPECT_TRUE(std::ranges::is_sorted(membri, {}, &json::Member::key)) << scritta;
      // `voce` must be missing altogether. For a locked chat the bare `non_letti` member takes its
      // place, which lets the window update the badge without any content.
      EXPECT_EQ(std::ranges::find(membri, std::string_view("voce"), &json::Member::key), membri.end()) << scritta;
      const auto non_letti = std::ranges::find(membri, std::string_view("non_letti"), &json::Member::key);
      ASSERT_NE(non_letti, membri.end()) << scritta;
      EXPECT_EQ(json::to_json(non_letti->value), atteso);
    }
  }
}

// A group's message carries the group's unread count as the group list answers it, read after
// the whole batch: a request counts none, and an event of no group's message carries none.
TEST_F(ElencoERicerca, AGroupsMessageCarriesTheGroupsUnreadCountAsTheListCountsIt) {
  namespace eventi = client::eventi;
  namespace json = protocol::json;
  const auto bea = contatto("bea", 3);
  const auto accolto = nuovo_gruppo("accolto");
  const auto invito = nuovo_gruppo("invito");
  // The invitation gets a message too, below, so its count of 0 comes from the group's state and
  // not from an empty group.
  fai_invito(invito, bea);
  scrivi_al_gruppo(accolto, bea, "uno", 1'000);
  scrivi_al_gruppo(accolto, bea, "due", 1'001);
  scrivi_al_gruppo(invito, bea, "tre", 1'002);
  const auto conto = [&](const std::string& id) {
    const auto risposta = chiama("qv_client_group_unread", fmt::format(R"({{"group_id":"{}"}})", id));
    // Cuts the value out of its wrapper: from `ok {"ok":2}`, 11 characters, it skips the 9 of the
    // prefix and keeps 11 - 10 = 1, leaving "2".
    return risposta.substr(std::string_view(R"(ok {"ok":)").size(), risposta.size() - std::string_view(R"(ok {"ok":})").size());
  };
  ASSERT_EQ(conto(accolto), "2");
  ASSERT_EQ(conto(invito), "0");
  // Two messages of the joined group, one of the invitation, then two events about that joined
  // group that are not an incoming message.
  auto lista = events_to_json({eventi::GroupMessage{accolto, testo(bea), "uno", 1}, eventi::GroupMessage{accolto, testo(bea), "due", 2},
                               eventi::GroupMessage{invito, testo(bea), "tre", 3}, eventi::GroupMessageQueued{accolto, 4},
                               eventi::GroupMessageDeleted{accolto, {}, 1}},
                              {});
  ASSERT_TRUE(lista);
  attach_event_entries(*lista, *nucleo);
  // Expected are 2, 2, 0 and twice nothing. The first event already says 2, not 1, because the
  // count is read once both messages are stored.
  const std::vector<std::optional<std::string>> attesi{conto(accolto), conto(accolto), conto(invito), std::nullopt,
                                                       std::nullopt};
  const auto& elementi = std::get<json::Value::Array>(lista->data);
  ASSERT_EQ(elementi.size(), attesi.size());
  for (std::size_t i = 0; i < attesi.size(); ++i) {
    SCOPED_TRACE(i);
    const auto& membri = std::get<json::Value::Object>(elementi[i].data);
    EXPECT_TRUE(std::ranges::is_sorted(membri, {}, &json::Member::key)) << json::to_json(*lista);
    const auto non_letti = std::ranges::find(membri, std::string_view("non_letti"), &json::Member::key);
    // No member at all and a count of 0 are different answers: the invitation's message carries 0,
    // while the queued and deleted events must not mention a count.
    if (!attesi[i]) {
      EXPECT_EQ(non_letti, membri.end()) << json::to_json(*lista);
      continue;
    }
    ASSERT_NE(non_letti, membri.end()) << json::to_json(*lista);
    EXPECT_EQ(json::to_json(non_letti->value), *attesi[i]);
  }
}

}  // namespace
}  // namespace qv::desktop::test
