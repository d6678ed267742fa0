// A group's history, reactions, search and poll votes through the dispatcher: the cursor, the
// page size, expired rows, the request guard, which media load by themselves, the protected
// pictures of the open group, and how stored votes are cleaned.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "avvio/media_protetti.hpp"
#include "comandi/client_di_prova.hpp"
#include "comandi/pagina_di_storia.hpp"
#include "comandi/righe_degli_eventi.hpp"
#include "comandi/tabella.hpp"
#include "media/registro_media.hpp"
#include "nucleo/eventi_alla_finestra.hpp"
#include "qv/client/eventi/eventi.hpp"
#include "qv/protocol/json.hpp"
#include "nucleo/gruppi_in_richiesta.hpp"
#include "qv/client/client.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/messaggi/sealed_group_message.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/messaggi_di_gruppo.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "viste/protezione.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::desktop::test {
namespace {

// One row to be written, filled with designated initialisers, which must follow the order of these
// fields. An empty corpo makes scrivi use "testo " and the uid, so the searches for "testo" find
// such rows.
struct Riga {
  std::string uid;
  std::string sender = "bea";
  std::int64_t at_ms = 1'000;
  std::optional<protocol::AttachmentRef> allegato = std::nullopt;
  bool uscente = false;
  std::optional<protocol::Sondaggio> sondaggio = std::nullopt;
  bool eliminato = false;
  std::string corpo = {};
};

// Fills the store directly and reads it back through the dispatcher. The cache of which groups are
// still requests is cleared by a call that names no core, so it is emptied before and after each
// test to keep one test's groups from reaching the next.
struct StoriaDiGruppo : ConClient {
  StoriaDiGruppo() {
    group_richiesta_cache_clear();
    // With the general switch off, what is withheld depends on the picture itself and on which
    // chat is open.
    protezione->set_global_switch(false);
    join_protection_to_registry(*protezione, registro());
    // The shell and the fixture share this one object, so a chat opened through the member below
    // is open for the commands as well.
    guscio.stati.gestisci(protezione);
  }
  ~StoriaDiGruppo() override { group_richiesta_cache_clear(); }
  RegistroMedia& registro() { return *guscio.stati.trova<RegistroMedia>(); }

  std::string nuovo(std::string_view nome = "gita") { return nuovo_gruppo(nome); }
  // Reads the group's record, lets cambio alter it and writes it back, all under one hold of the
  // store's lock. cambio therefore runs with the store locked and should touch nothing but the
  // record it is given.
  template <class F>
  void cambia(const std::string& id, F cambio) {
    auto store = test_engine(client()).store.lock();
    auto g = *protocol::parse_group_info(as_bytes(**store::group_get(*store, id)));
    cambio(g);
    ASSERT_TRUE(store::group_put(*store, g.id, serialize_group_info(g), 1));
    // The commands may already have asked whether this group is a request. Without this they could
    // go on answering from the record as it was before the change.
    group_richiesta_cache_clear();
  }
  // `label` joins the group's record as a device of this contact.
  void membro(const std::string& id, const protocol::Contact& c, std::string label) {
    cambia(id, [&](protocol::GroupInfo& g) {
      protocol::MemberRef m;
      m.address = c.address;
      m.device = Uuid::random();
      m.label = std::move(label);
      g.members.push_back(std::move(m));
    });
  }
  // Writes the row as the engine stores it and returns its row id, which the cursor and the events
  // need; 0 means the insert failed, and the test is marked as failed too. It takes the store's
  // lock itself, so callers close their own locked block first.
  std::int64_t scrivi(const std::string& id, Riga r) {
    protocol::SealedGroupMessage m;
    m.sender = r.sender;
    m.body = r.corpo.empty() ? "testo " + r.uid : r.corpo;
    m.uid = r.uid;
    m.attachment = std::move(r.allegato);
    m.sondaggio = std::move(r.sondaggio);
    m.deleted = r.eliminato;
    auto store = test_engine(client()).store.lock();
    auto riga = store::group_message_insert(
        *store, {id, r.uscente, protocol::json::to_json(m), r.at_ms, r.uscente ? "inviato" : "ricevuto"});
    EXPECT_TRUE(riga);
    return riga ? *riga : 0;
  }
  // The cursor is the pair of time and row id. Zero for both asks for the newest page, and a limit
  // of zero asks for the largest page allowed.
  std::string pagina(const std::string& id, std::uint64_t at_ms, std::int64_t before, std::uint32_t limite) {
    return chiama("qv_client_group_messages_before",
                  fmt::format(R"({{"group_id":"{}","before_at_ms":{},"before_id":{},"limit":{}}})", id, at_ms, before,
                              limite));
  }
  // The view of the message with this uid, from the start of its object to its uid.
  static std::string vista(const std::string& risposta, std::string_view uid) {
    // Finds the uid, then goes back to the nearest object that opens with "allegato". The piece
    // ends before the uid, so a check on it can see only members that come earlier in the object,
    // such as da_solo, media_id and nome_mostrato. An unknown uid gives an empty text.
    const auto fine = risposta.find(fmt::format(R"("uid":"{}")", uid));
    if (fine == std::string::npos) return {};
    const auto inizio = risposta.rfind(R"({"allegato")", fine);
    return risposta.substr(inizio, fine - inizio);
  }
  std::string voti(const std::string& id, std::string_view uid) {
    return chiama("qv_client_poll_votes", fmt::format(R"({{"group_id":"{}","message_uid":"{}"}})", id, uid));
  }
  // Stores the choices as they are, one byte for each option index, with no check against the
  // poll. That lets a test store votes that the reading has to clean.
  void voto(const std::string& id, std::string_view uid, std::string_view chi, Bytes scelte, std::int64_t at_ms) {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::group_vote_put(*store, id, uid, chi, scelte, at_ms));
  }

  std::shared_ptr<Protezione> protezione = std::make_shared<Protezione>();
};

TEST_F(StoriaDiGruppo, PagesGoBackOnTheStrictTimeAndIdCursorOldestFirst) {
  const auto id = nuovo();
  scrivi(id, {.uid = "a", .at_ms = 1'000});
  scrivi(id, {.uid = "b", .at_ms = 2'000});
  // b, c and d share one millisecond, so only their row ids, which grow as they are written, can
  // tell them apart.
  const auto c = scrivi(id, {.uid = "c", .at_ms = 2'000});
  scrivi(id, {.uid = "d", .at_ms = 2'000});
  const auto e = scrivi(id, {.uid = "e", .at_ms = 3'000});

  struct Caso {
    std::uint64_t at_ms;
    std::int64_t before_id;
    std::uint32_t limit;
    std::vector<std::string> attesi;
  };
  // A cursor needs a row id above zero; otherwise its time is ignored. With the cursor on c, b has
  // the same time but a lower id and is kept, while d has a higher id and is not. The limit keeps
  // the rows nearest to the cursor: before e, a limit of 2 gives c and d, not a and b. Nothing
  // comes before the first row, so the last page is empty.
  const std::vector<Caso> casi = {
      // No cursor, whatever the time says.
      {0, 0, 2, {"d", "e"}},
      {99'999, -1, 0, {"a", "b", "c", "d", "e"}},
      {1, std::numeric_limits<std::int64_t>::min(), 0, {"a", "b", "c", "d", "e"}},
      // The same millisecond is split by row id.
      {2'000, c, 10, {"a", "b"}},
      {3'000, e, 2, {"c", "d"}},
      {1'000, 1, 10, {}},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(fmt::format("{} {} {}", k.at_ms, k.before_id, k.limit));
    EXPECT_EQ(uids_in_order(pagina(id, k.at_ms, k.before_id, k.limit)), k.attesi);
  }
}

TEST_F(StoriaDiGruppo, NoPageIsLargerThanFiveHundred) {
  const auto id = nuovo();
  {
    auto store = test_engine(client()).store.lock();
    // The rows are one millisecond apart, so their order is certain, and the whole loop runs under
    // a single hold of the lock.
    for (int i = 0; i < 510; ++i) {
      protocol::SealedGroupMessage m;
      m.sender = "bea";
      m.body = "x";
      m.uid = fmt::format("m{}", i);
      ASSERT_TRUE(store::group_message_insert(*store, {id, false, protocol::json::to_json(m), 1'000 + i, "ricevuto"}));
    }
  }
  // Zero, one above the cap and the largest 32-bit value all give 500 rows. They are the newest:
  // of m0 to m509 the first ten drop out, so the page begins at m10.
  for (const std::uint32_t limite : {0U, 501U, 4'294'967'295U}) {
    SCOPED_TRACE(limite);
    const auto tutti = uids_in_order(pagina(id, 0, 0, limite));
    ASSERT_EQ(tutti.size(), 500u);
    EXPECT_EQ(tutti.front(), "m10");
  }
  EXPECT_EQ(uids_in_order(pagina(id, 0, 0, 500)).size(), 500u);
  EXPECT_EQ(uids_in_order(pagina(id, 0, 0, 7)).size(), 7u);
}

TEST_F(StoriaDiGruppo, ExpiredRowsAndRequestsShowNothing) {
  const auto id = nuovo();
  const auto adesso = static_cast<std::int64_t>(orologio->unix_ms());
  scrivi(id, {.uid = "resta", .at_ms = 10});
  {
    auto store = test_engine(client()).store.lock();
    // From here on new rows get a life of one second. "resta" was written earlier and has no
    // expiry.
    ASSERT_TRUE(store::group_timer_put(*store, id, 1, 0));
  }
  // Sent exactly 1000 ms ago, this row ends at the present moment and counts as expired. The next
  // one, 999 ms old, has a millisecond left and is still shown. The virtual clock stands still, so
  // the margin is exact.
  scrivi(id, {.uid = "scade-ora", .at_ms = adesso - 1'000});
  scrivi(id, {.uid = "scade-dopo", .at_ms = adesso - 999});
  {
    auto store = test_engine(client()).store.lock();
    // Turned off again before the poll is written: its time of 30 ms is far in the past, and with
    // the timer on it would have expired at once.
    ASSERT_TRUE(store::group_timer_put(*store, id, 0, 0));
  }
  EXPECT_EQ(uids_in_order(pagina(id, 0, 0, 0)), (std::vector<std::string>{"resta", "scade-dopo"}));
  // The same two rows as the page, but newest first. The query in capitals matches the "testo"
  // that scrivi puts in the body.
  EXPECT_EQ(uids_in_order(chiama("qv_client_search_group", fmt::format(R"({{"group_id":"{}","query":"TESTO"}})", id))),
            (std::vector<std::string>{"scade-dopo", "resta"}));

  {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::group_reaction_put(*store, id, "resta", "bea", "👍", 20));
  }
  scrivi(id, {.uid = "sondaggio", .at_ms = 30, .sondaggio = protocol::Sondaggio{"quando?", {"oggi", "domani"}, false}});
  voto(id, "sondaggio", "bea", {1}, 40);
  const std::string con_id = fmt::format(R"({{"group_id":"{}")", id);
  EXPECT_EQ(chiama("qv_client_group_reactions", con_id + "}"),
            R"(ok {"ok":[{"chi":"bea","emoji":"👍","message_uid":"resta"}]})");
  EXPECT_EQ(voti(id, "sondaggio"), R"(ok {"ok":[{"chi":"bea","scelte":[1]}]})");

  // Still a request: every reading answers empty without looking further.
  cambia(id, [](protocol::GroupInfo& g) { g.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001"; });
  const std::string vuoto = R"(ok {"ok":[]})";
  // Messages, reaction and vote are still in the store and were answered a moment ago, so the
  // empty replies come from the group's being a request.
  EXPECT_EQ(pagina(id, 0, 0, 0), vuoto);
  EXPECT_EQ(chiama("qv_client_group_reactions", con_id + "}"), vuoto);
  EXPECT_EQ(chiama("qv_client_search_group", con_id + R"(,"query":"testo"})"), vuoto);
  EXPECT_EQ(voti(id, "sondaggio"), vuoto);
  // A group nobody knows is no failure either.
  const std::string ignoto = R"({"group_id":"abcdef")";
  // The replies match those for a request, so a caller cannot tell the two cases apart from them.
  EXPECT_EQ(chiama("qv_client_group_reactions", ignoto + "}"), vuoto);
  EXPECT_EQ(chiama("qv_client_search_group", ignoto + R"(,"query":"testo"})"), vuoto);
  EXPECT_EQ(voti("abcdef", "sondaggio"), vuoto);
}

// A picture loads by itself when we sent it, or when its sender is a member and an accepted
// contact, and it is no larger than the limit. Each row below breaks one of these conditions or
// just meets it.
TEST_F(StoriaDiGruppo, OnlyMediaFromOurselvesOrAMemberWhoIsOurContactLoadByThemselves) {
  const auto id = nuovo();
  const auto bea = contatto("bea", 3);
  // Cleo is in the group, but as a contact is still a request, and membership alone is not enough.
  const auto cleo = contatto("cleo", 5, true);
  membro(id, bea, "bea");
  membro(id, cleo, "cleo");
  // The limit is 8 x 1024 x 1024 = 8388608 bytes and is itself allowed; one byte more is not.
  scrivi(id, {.uid = "al-limite", .sender = "bea", .at_ms = 1, .allegato = foto_di_prova(8'388'608)});
  scrivi(id, {.uid = "oltre", .sender = "bea", .at_ms = 2, .allegato = foto_di_prova(8'388'609)});
  scrivi(id, {.uid = "dalla-richiesta", .sender = "cleo", .at_ms = 3, .allegato = foto_di_prova(10)});
  // Dario is neither a member of this group nor a contact.
  scrivi(id, {.uid = "da-estraneo", .sender = "dario", .at_ms = 4, .allegato = foto_di_prova(10)});
  scrivi(id, {.uid = "mia", .sender = "io", .at_ms = 5, .allegato = foto_di_prova(10), .uscente = true});

  const auto r = pagina(id, 0, 0, 0);
  struct Caso {
    std::string uid;
    bool da_solo;
  };
  // Every row keeps its media_id and allegato_id, so a picture that does not load by itself can
  // still be asked for. The cases differ in da_solo alone.
  for (const auto& k : std::vector<Caso>{
           {"al-limite", true}, {"oltre", false}, {"dalla-richiesta", false}, {"da-estraneo", false}, {"mia", true}}) {
    SCOPED_TRACE(k.uid);
    const auto v = vista(r, k.uid);
    EXPECT_NE(v.find(R"("media_id":")"), std::string::npos) << v;
    EXPECT_NE(v.find(R"("allegato_id":")"), std::string::npos) << v;
    EXPECT_EQ(v.find(R"("da_solo":true)") != std::string::npos, k.da_solo) << v;
  }
  EXPECT_NE(r.find(fmt::format(R"("group_id":"{}")", id)), std::string::npos) << r;
  EXPECT_NE(r.find(R"("peer":"bea")"), std::string::npos) << r;
}

TEST_F(StoriaDiGruppo, AProtectedPictureOfTheOpenGroupIsDroppedWhenTheWindowCannotBeExcluded) {
  const auto id = nuovo();
  const auto altro = nuovo("altro");
  scrivi(id, {.uid = "protetta", .at_ms = 1, .allegato = foto_di_prova(100, true)});
  scrivi(altro, {.uid = "altrove", .at_ms = 1, .allegato = foto_di_prova(100, true)});
  // The callback reports success, so the group counts as open. The failure under test comes later,
  // when the page needs the window excluded for a protected picture.
  ASSERT_TRUE(protezione->open_conversation(group_chat_key(id), [](bool) { return std::expected<bool, std::string>{true}; }));

  // The other group is not the open one: its protected picture is withheld and no exclusion is
  // left applied.
  const auto fuori = pagina(altro, 0, 0, 0);
  EXPECT_NE(vista(fuori, "altrove").find(R"("media_id":null)"), std::string::npos) << fuori;
  EXPECT_FALSE(protezione->applicata());

  // The test's shell has no main window: the exclusion fails, the page comes without the picture.
  const auto senza = pagina(id, 0, 0, 0);
  const auto v = vista(senza, "protetta");
  // The row itself must still be there. Without this check a missing message could be mistaken for
  // a withheld picture.
  ASSERT_FALSE(v.empty()) << senza;
  EXPECT_NE(v.find(R"("media_id":null)"), std::string::npos) << v;
  EXPECT_NE(v.find(R"("allegato_id":null)"), std::string::npos) << v;
  EXPECT_FALSE(protezione->applicata());
  // No entry for the picture may stay in the registry either, or it would be held for an open chat
  // whose window is not excluded.
  EXPECT_FALSE(registro_has_protected_of_open_chat(registro()));
}

TEST_F(StoriaDiGruppo, SearchIgnoresCaseAndKeepsToItsGroupNewestFirst) {
  const auto id = nuovo();
  const auto altro = nuovo("altro");
  scrivi(id, {.uid = "uno", .at_ms = 1, .corpo = "Ci vediamo al MARE"});
  scrivi(id, {.uid = "due", .at_ms = 2, .corpo = "niente"});
  scrivi(id, {.uid = "tre", .at_ms = 3, .corpo = "il mare è calmo"});
  scrivi(altro, {.uid = "fuori", .at_ms = 4, .corpo = "mare"});
  const auto cerca = [&](std::string_view q) {
    return uids_in_order(chiama("qv_client_search_group", fmt::format(R"({{"group_id":"{}","query":"{}"}})", id, q)));
  };
  // "Mare" finds both "MARE" and "mare", and the later row comes first. The row of the other group
  // holds the same word and stays out. An empty query finds nothing instead of everything.
  EXPECT_EQ(cerca("Mare"), (std::vector<std::string>{"tre", "uno"}));
  EXPECT_EQ(cerca(""), std::vector<std::string>{});
}

TEST_F(StoriaDiGruppo, VotesAreCleanedToWhatThePollOffers) {
  const auto id = nuovo();
  scrivi(id, {.uid = "molte", .at_ms = 1, .sondaggio = protocol::Sondaggio{"q", {"a", "b", "c"}, true}});
  scrivi(id, {.uid = "una", .at_ms = 2, .sondaggio = protocol::Sondaggio{"q", {"a", "b", "c"}, false}});
  scrivi(id, {.uid = "tolto", .at_ms = 3, .sondaggio = protocol::Sondaggio{"q", {"a", "b"}, true}, .eliminato = true});
  scrivi(id, {.uid = "testo", .at_ms = 4});
  // With three options the valid indexes are 0 to 2. Here 13 is dropped, the repeated 2 is kept
  // once and the rest is sorted, giving [0,2]. Cleo's 12 and 3 are both out of range, so her vote
  // stays with no choices.
  voto(id, "molte", "bea", {2, 0, 2, 13}, 10);
  voto(id, "molte", "cleo", {12, 3}, 11);
  voto(id, "una", "bea", {0, 1}, 10);
  // The repeated 2 becomes a single choice and the vote counts as [2]. Repeats are therefore
  // removed before the rule of one answer is applied; the vote above, with two different choices,
  // fails that rule.
  voto(id, "una", "cleo", {2, 2}, 11);
  voto(id, "una", "dario", {5}, 12);
  // The vote is in the store, but its poll has been deleted, so the reading gives nothing. The
  // next one belongs to a message that is no poll.
  voto(id, "tolto", "bea", {0}, 10);
  voto(id, "testo", "bea", {0}, 10);

  struct Caso {
    std::string uid;
    std::string risposta;
  };
  const std::vector<Caso> casi = {
      {"molte", R"(ok {"ok":[{"chi":"bea","scelte":[0,2]},{"chi":"cleo","scelte":[]}]})"},
      // Several choices on a single-answer poll leave the vote out; a vote emptied stays.
      {"una", R"(ok {"ok":[{"chi":"cleo","scelte":[2]},{"chi":"dario","scelte":[]}]})"},
      {"tolto", R"(ok {"ok":[]})"},
      {"testo", R"(ok {"ok":[]})"},
      {"", R"(ok {"ok":[]})"},
      {"nessuno", R"(ok {"ok":[]})"},
  };
  for (const auto& k : casi) {
    SCOPED_TRACE(k.uid);
    EXPECT_EQ(voti(id, k.uid), k.risposta);
  }
}

// A group's events about a row carry it as the group's page shows it, and none while the group
// is still a request.
TEST_F(StoriaDiGruppo, EventsAboutARowCarryItAsThePageShowsIt) {
  namespace eventi = client::eventi;
  // Three kinds of row are written: received, sent and deleted. Each has its own event below, and
  // the row ids returned here are what ties an event to its row.
  const auto id = nuovo();
  const auto arrivato = scrivi(id, {.uid = "arrivato", .at_ms = 10});
  const auto mio = scrivi(id, {.uid = "mio", .sender = "io", .at_ms = 20, .uscente = true});
  const auto tolto = scrivi(id, {.uid = "tolto", .at_ms = 30, .eliminato = true});
  // Uses the same registry, protection and clock as the shell, so that a row built for an event
  // can match the page to the letter.
  const VetrinaDellaStoria vetrina{registro(), *protezione, nullptr, orologio->unix_ms()};
  // Turns one event into JSON, attaches its row and returns the text of "riga", or nothing if the
  // event has none. Each call uses a fresh lotto, so nothing kept for one event can affect the
  // next.
  const auto riga_di = [&](client::ClientEvent evento) -> std::optional<std::string> {
    auto lista = events_to_json({std::move(evento)}, {});
    EXPECT_TRUE(lista);
    if (!lista) return std::nullopt;
    DiscrezioneDelLotto lotto;
    attach_event_rows(*lista, *nucleo, vetrina, lotto);
    // A reference into lista, which lives until the lambda returns; the row is turned into text
    // before that. The list holds the one event, hence the index 0.
    const auto& membri =
        std::get<protocol::json::Value::Object>(std::get<protocol::json::Value::Array>(lista->data)[0].data);
    const auto riga = std::ranges::find(membri, std::string_view("riga"), &protocol::json::Member::key);
    if (riga == membri.end()) return std::nullopt;
    return protocol::json::to_json(riga->value);
  };
  const auto storia = pagina(id, 0, 0, 0);
  const std::vector<client::ClientEvent> con_riga = {
      eventi::GroupMessage{id, "bea", "testo arrivato", arrivato},
      eventi::GroupMessageQueued{id, mio},
      eventi::GroupMessageDeleted{id, "tolto", tolto},
  };
  // The whole text of the row must appear in the page. A member that was different, missing or in
  // another order would fail the search.
  for (const auto& evento : con_riga) {
    const auto riga = riga_di(evento);
    ASSERT_TRUE(riga);
    EXPECT_NE(storia.find(*riga), std::string::npos) << *riga << "\n" << storia;
  }
  // Another group's id, a reaction, and a group still awaiting our answer carry nothing.
  EXPECT_FALSE(riga_di(eventi::GroupMessage{"abcdef", "bea", "x", arrivato}));
  EXPECT_FALSE(riga_di(eventi::GroupReaction{id, "arrivato", "bea", "+"}));
  cambia(id, [](protocol::GroupInfo& g) { g.richiesta_da = "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000001"; });
  // This event carried its row a few lines above. Only the group's request mark has changed since.
  EXPECT_FALSE(riga_di(eventi::GroupMessage{id, "bea", "testo arrivato", arrivato}));
}

// A sender is named from what this device knows before any placeholder: as the member list
// names them while they are in, from the chats once they have left.
TEST_F(StoriaDiGruppo, SendersAreNamedFromWhatIsKnownAlsoAfterTheyLeft) {
  const auto id = nuovo();
  const auto bea = contatto("bea", 3);
  auto cleo = contatto("cleo", 5);
  // The nickname has to win over the username "cleo" under which her row is written. contatto has
  // already stored the contact, so it is stored again with the new field.
  cleo.soprannome = "Cleo del mare";
  {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::put_contact(*store, cleo, 2));
  }
  // With no username, the name shown is what can identify this contact. The rows use the
  // placeholder made from the address, and the reading has to find its way back from that label to
  // the contact.
  auto senza_nome = contatto("", 7);
  senza_nome.nome_mostrato = "Dario";
  {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::put_contact(*store, senza_nome, 2));
  }
  // A name cut where it was kept reads with its mark: a contact's that says so, and a member's whose
  // record gives it filling the display form.
  const std::string quaranta = "Elena Ferri della Valle di Sopra e Sotto";
  auto elena = contatto("", 9);
  elena.nome_mostrato = quaranta;
  // The contact's name has 40 characters, and this flag is what says that it was cut. Her row must
  // therefore end in an ellipsis.
  elena.nome_tagliato = true;
  {
    auto store = test_engine(client()).store.lock();
    ASSERT_TRUE(store::put_contact(*store, elena, 2));
  }
  const auto fabio = contatto("fabio", 11);
  cambia(id, [&](protocol::GroupInfo& g) {
    protocol::MemberRef m;
    m.address = fabio.address;
    m.device = Uuid::random();
    m.label = "fabio";
    // Also exactly 40 characters, but a member's record has no such flag here: filling the whole
    // length is itself taken as the sign of a cut. The final full stop is part of the name, and
    // the ellipsis follows it.
    m.display = "Fabio Neri della Valle di Sopra e Sotto.";
    g.members.push_back(std::move(m));
  });
  membro(id, bea, "bea");
  // This address is stored nowhere, neither as a contact nor as a member, so its placeholder leads
  // to no name and the page gives null.
  protocol::IdentityAddress estraneo{protocol::RealmId::public_realm(), Uuid::random()};
  scrivi(id, {.uid = "di-bea", .sender = "bea", .at_ms = 1});
  // Cleo and Dario have left: their rows keep the labels they were written under.
  scrivi(id, {.uid = "di-cleo", .sender = "cleo", .at_ms = 2});
  scrivi(id, {.uid = "di-dario", .sender = protocol::placeholder_username_for_address(senza_nome.address), .at_ms = 3});
  scrivi(id, {.uid = "di-estraneo", .sender = protocol::placeholder_username_for_address(estraneo), .at_ms = 4});
  scrivi(id, {.uid = "mia", .sender = "io", .at_ms = 5, .uscente = true});
  scrivi(id, {.uid = "di-elena", .sender = protocol::placeholder_username_for_address(elena.address), .at_ms = 6});
  scrivi(id, {.uid = "di-fabio", .sender = "fabio", .at_ms = 7});

  const auto r = pagina(id, 0, 0, 0);
  // Bea is still a member and reads as the member list names her. Our own row has no name, as it
  // needs none. Cleo, Dario and Elena are not members, so their names can come only from the
  // stored contacts.
  for (const auto& [uid, nome] : std::vector<std::pair<std::string, std::string>>{
           {"di-bea", R"("nome_mostrato":"bea")"},
           {"di-cleo", R"("nome_mostrato":"Cleo del mare")"},
           {"di-dario", R"("nome_mostrato":"Dario")"},
           {"di-estraneo", R"("nome_mostrato":null)"},
           {"mia", R"("nome_mostrato":null)"},
           {"di-elena", R"("nome_mostrato":"Elena Ferri della Valle di Sopra e Sotto…")"},
           {"di-fabio", R"("nome_mostrato":"Fabio Neri della Valle di Sopra e Sotto.…")"}}) {
    SCOPED_TRACE(uid);
    EXPECT_NE(vista(r, uid).find(nome), std::string::npos) << vista(r, uid);
  }
}

}  // namespace
}  // namespace qv::desktop::test
