// The call log over a real store, through the engine and the facade: both kinds of entry in one
// order, the pages after a cursor, what the scope keeps out, removal by id, clearing, the unseen
// marks and the events.
#include "qv/client/registro_chiamate.hpp"
#include "qv/client/facciata/registro_chiamate.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "../facciata/facciata_di_prova.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/nomi_e_link/username.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/messaggi/registro_chiamate.hpp"

namespace qv::client::test {
namespace {

// An id is one letter, g or m, and an unsigned number with at most one plus sign before it.
// Spaces, a minus, a capital letter or a missing number all give the empty key instead of an
// error.
TEST(CallLogKeys, IdsReadAsTheirKindAndNumber) {
  using T = CallLogKey::Tipo;
  // The largest number that fits, 18446744073709551615, is read; one more overflows and gives the
  // empty key rather than wrapping to 0.
  constexpr auto kMassimo = std::numeric_limits<std::uint64_t>::max();
  struct Caso {
    std::string_view id;
    CallLogKey chiave;
  };
  for (const auto& c : {Caso{"g9", {T::gruppo, 9}}, Caso{"m12", {T::messaggio, 12}}, Caso{"m+12", {T::messaggio, 12}},
                        Caso{"g18446744073709551615", {T::gruppo, kMassimo}}, Caso{"g18446744073709551616", {}},
                        Caso{"", {}}, Caso{"x7", {}}, Caso{"m", {}}, Caso{"g+", {}}, Caso{"m-1", {}}, Caso{"m++1", {}},
                        Caso{"m 5", {}}, Caso{"m5 ", {}}, Caso{"M5", {}}}) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(parse_call_log_id(c.id), c.chiave);
  }
  // The keys order entries that share a time: every group key is below every message key, and both
  // are below the unreadable one. Inside a kind the number counts, not the text, so m2 comes
  // before m10.
  EXPECT_LT(parse_call_log_id("g900"), parse_call_log_id("m1"));
  EXPECT_LT(parse_call_log_id("m900"), parse_call_log_id("x"));
  EXPECT_LT(parse_call_log_id("m2"), parse_call_log_id("m10"));
  // Unreadable ids are all the same key, so they can't be told apart after parsing.
  EXPECT_EQ(parse_call_log_id("x"), parse_call_log_id(""));
}

// Fills the store directly with call-end messages and group entries, then reads them back through
// the call log. The helpers that write take the store lock for themselves, so a test must not be
// holding it when it calls them.
struct RegistroDelleChiamate : FacciataTest {
  // A call-end message of `c`: unanswered, placed by whoever wrote it.
  std::int64_t chiamata(const protocol::Contact& c, std::uint64_t at_ms, std::string call_id, bool outgoing = false,
                        protocol::FineChiamata::Come come = protocol::FineChiamata::Come::SenzaRisposta,
                        std::optional<std::uint32_t> durata_s = std::nullopt) {
    protocol::MessageBody::Text text;
    text.text = "chiamata";
    text.chiamata = protocol::FineChiamata{call_id, come, durata_s, false, true};
    store::NewMessage m;
    m.peer = c.address;
    m.outgoing = outgoing;
    m.at_ms = at_ms;
    m.state = outgoing ? "inviato" : "ricevuto";
    // The call above has already copied call_id; moving it any earlier would store a call with an
    // empty id.
    m.uid = std::move(call_id);
    m.speciale = protocol::MessageBody{text};
    auto store = engine().store.lock();
    auto id = store::store_message(*store, m, {}, at_ms);
    EXPECT_TRUE(id) << (id ? "" : id.error().text());
    // A failed store is reported by the EXPECT and gives 0, because an ASSERT can't be used in a
    // function that returns a value.
    return id.value_or(0);
  }
  void gruppo(std::string id, std::string nome) {
    protocol::GroupInfo g;
    g.id = id;
    g.name = std::move(nome);
    auto store = engine().store.lock();
    ASSERT_TRUE(store::group_put(*store, id, protocol::serialize_group_info(g), 1));
  }
  void voci_di_gruppo(std::vector<protocol::VoceDiGruppo> voci) {
    // Braced initialisers run left to right, so the size is read before the vector is moved away.
    // Swapping the two would record 0.
    store::VociDiGruppo r{voci.size(), std::move(voci)};
    auto store = engine().store.lock();
    ASSERT_TRUE(store::call_register_group_save(*store, r));
  }
  // Gives only the ids, in page order. A page that failed also comes back as an empty list, but
  // the EXPECT has then already marked the test as failed.
  std::vector<std::string> ids(std::uint32_t limite, std::optional<CallLogCursor> cursor = std::nullopt) {
    auto page = call_log_page(*client, limite, cursor);
    EXPECT_TRUE(page) << (page ? "" : error_text(page.error()));
    std::vector<std::string> out;
    for (const auto& item : page.value_or(std::vector<CallLogItem>{})) out.push_back(item.id);
    return out;
  }
  // Draining empties the queue, so each call counts the changes since the last drain, and events
  // of other kinds are lost with it.
  std::size_t cambi_del_registro() {
    std::size_t n = 0;
    for (const auto& e : drain_events(engine())) n += std::holds_alternative<eventi::RegistroChiamateCambiato>(e);
    return n;
  }
  static std::string m(std::int64_t id) { return "m" + std::to_string(id); }
};

TEST_F(RegistroDelleChiamate, BothKindsComeInOneOrderAndEachPageResumesAfterItsLastEntry) {
  auto anna = contatto("anna");
  anna.nome_mostrato = "Anna";
  salva(anna);
  gruppo("ab", "Amici");
  const auto vecchia = chiamata(anna, 1'000, "v");
  const auto nuova = chiamata(anna, 2'000, "n", true, protocol::FineChiamata::Come::Parlata, 42);
  voci_di_gruppo({{0, "ab", "g-entrato", 2'000, true, 30, true, true, false},
                  {1, "ab", "g-perso", 500, false, 30, false, false, true}});
  // Throws away what the setup announced, so that the count at the end speaks only of the reading.
  drain_events(engine());

  // Two entries share the time 2000, and there the message comes before the group entry. Then
  // follow the message at 1000 and the group entry at 500, so the kinds are merged by time and not
  // listed one after the other.
  const std::vector<std::string> tutte{m(nuova), "g0", m(vecchia), "g1"};
  EXPECT_EQ(ids(10), tutte);
  EXPECT_EQ(ids(1), std::vector<std::string>{m(nuova)});
  // Time alone would not do as a cursor: resuming after the message at 2000 must still give g0,
  // which has the same time.
  EXPECT_EQ(ids(10, CallLogCursor{2'000, m(nuova)}), (std::vector<std::string>{"g0", m(vecchia), "g1"}));
  EXPECT_EQ(ids(10, CallLogCursor{2'000, "g0"}), (std::vector<std::string>{m(vecchia), "g1"}));
  // An unreadable cursor id leaves only the time to go by: both entries at 2000 are skipped and
  // the page resumes with strictly older ones.
  for (const char* illeggibile : {"x7", "m", ""}) {
    SCOPED_TRACE(illeggibile);
    EXPECT_EQ(ids(10, CallLogCursor{2'000, illeggibile}), (std::vector<std::string>{m(vecchia), "g1"}));
  }
  // No entry is older than a negative time, so the page is empty and not an error. A limit of 0 is
  // likewise an empty page, and one far above the page size is accepted.
  EXPECT_TRUE(ids(10, CallLogCursor{-1, "g0"}).empty());
  EXPECT_TRUE(ids(0).empty());
  EXPECT_EQ(ids(10'000), tutte);

  auto page = *call_log_page(engine(), 10, std::nullopt);
  const auto& parlata = page[0];
  EXPECT_EQ(parlata.call_id, "n");
  EXPECT_EQ(parlata.peer, testo(anna));
  EXPECT_EQ(parlata.chiave_invio, "anna");
  EXPECT_EQ(parlata.nome_mostrato, "Anna");
  EXPECT_EQ(parlata.impronta, protocol::placeholder_tag_for_address(anna.address));
  EXPECT_EQ(parlata.esito, "parlata");
  EXPECT_EQ(parlata.durata_s, std::optional<std::uint32_t>(42));
  EXPECT_TRUE(parlata.ho_chiamato_io);
  EXPECT_TRUE(parlata.scritta_da_me);
  EXPECT_FALSE(parlata.group_id);
  const auto& entrato = page[1];
  EXPECT_EQ(entrato.group_id, std::optional<std::string>("ab"));
  EXPECT_EQ(entrato.nome_gruppo, std::optional<std::string>("Amici"));
  EXPECT_EQ(entrato.esito, "parlata");
  EXPECT_EQ(entrato.durata_s, std::optional<std::uint32_t>(30));
  EXPECT_TRUE(entrato.ho_chiamato_io);
  EXPECT_TRUE(entrato.scritta_da_me);
  // A group entry has no person behind it, so the tag that a call with a contact derives from the
  // address stays empty.
  EXPECT_EQ(entrato.impronta, "");
  const auto& persa = page[2];
  EXPECT_EQ(persa.esito, "persa");
  EXPECT_FALSE(persa.ho_chiamato_io);
  EXPECT_FALSE(persa.scritta_da_me);
  EXPECT_TRUE(persa.non_vista);
  EXPECT_FALSE(persa.durata_s);
  // The stored entry carries 30 seconds, yet none are shown: a call listed as persa has no
  // duration.
  const auto& non_entrato = page[3];
  EXPECT_EQ(non_entrato.esito, "persa");
  EXPECT_FALSE(non_entrato.durata_s);
  EXPECT_TRUE(non_entrato.non_vista);
  // Pages and counts change nothing and say nothing.
  EXPECT_EQ(*call_log_unseen_count(engine()), 2u);
  EXPECT_EQ(cambi_del_registro(), 0u);
}

// Hidden and locked chats, requests and groups that are not here stay out of the page, the
// count and the clearing; marking seen reaches them too.
TEST_F(RegistroDelleChiamate, WhatIsNotInViewIsNeitherListedCountedNorClearedButIsMarkedSeen) {
  auto anna = contatto("anna");
  auto bea = contatto("bea");
  auto carlo = contatto("carlo");
  auto dario = contatto("dario");
  dario.richiesta = true;
  for (const auto* c : {&anna, &bea, &carlo, &dario}) salva(*c);
  discrezione(bea, true, false);
  discrezione(carlo, false, true);
  gruppo("ab", "Amici");
  const auto di_anna = chiamata(anna, 100, "a");
  for (const auto* c : {&bea, &carlo, &dario}) chiamata(*c, 200, "fuori-" + c->username);
  // No group zz was saved, so its entry is stored but out of view.
  voci_di_gruppo({{0, "ab", "g", 300, false, std::nullopt, false, false, true},
                  {1, "zz", "altrove", 400, false, std::nullopt, false, false, true}});

  EXPECT_EQ(ids(10), (std::vector<std::string>{"g0", m(di_anna)}));
  // Anna's call and g0, the same two that the page lists.
  EXPECT_EQ(*call_log_unseen_count(*client), 2u);
  drain_events(engine());
  EXPECT_EQ(*call_log_clear(*client), 2u);
  // One event for the whole clearing, not one for each entry removed.
  EXPECT_EQ(cambi_del_registro(), 1u);
  EXPECT_TRUE(ids(10).empty());
  EXPECT_EQ(*call_log_clear(engine()), 0u);
  // Clearing announces a change even when it removed nothing. Marking as seen differs: below, a
  // second pass that marks 0 entries gives no event.
  EXPECT_EQ(cambi_del_registro(), 1u);
  // Three calls out of view and the other group's entry are still unseen.
  EXPECT_EQ(*call_log_mark_seen(*client), 4u);
  EXPECT_EQ(cambi_del_registro(), 1u);
  EXPECT_EQ(*call_log_mark_seen(engine()), 0u);
  EXPECT_EQ(cambi_del_registro(), 0u);
}

TEST_F(RegistroDelleChiamate, AnEntryIsRemovedByItsIdAndAnIdOfNoKindIsRefused) {
  auto anna = contatto("anna");
  salva(anna);
  gruppo("ab", "Amici");
  const auto prima = chiamata(anna, 100, "uno");
  const auto seconda = chiamata(anna, 200, "due");
  voci_di_gruppo({{9, "ab", "g", 300, false, std::nullopt, false, false, false}});
  drain_events(engine());

  struct Caso {
    std::string id;
    bool tolta;
  };
  // The rows depend on their order: the repeated message id and the plain g9 find nothing because
  // an earlier row removed that entry, the latter under the spelling g+9. The id m-3 counts as
  // well formed here and matches no message, although parse_call_log_id gives no key for a minus.
  for (const auto& c : {Caso{m(prima), true}, Caso{m(prima), false}, Caso{"m+" + std::to_string(seconda), true},
                        Caso{"g+9", true}, Caso{"g9", false}, Caso{"m-3", false}}) {
    SCOPED_TRACE(c.id);
    auto esito = call_log_remove(*client, c.id);
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_EQ(*esito, c.tolta);
    // A removal that found nothing stays silent, so listeners are not made to reload for it.
    EXPECT_EQ(cambi_del_registro(), c.tolta ? 1u : 0u);
  }
  EXPECT_TRUE(ids(10).empty());
  // The call-end messages went with their entries.
  {
    // The block gives the lock back before the removals below go to the same store.
    auto store = engine().store.lock();
    EXPECT_FALSE(*store::get_message(*store, prima));
  }
  // After g a minus is refused, unlike after m, and two signs in a row are refused for both.
  // Nothing is removed and no event is given.
  for (const char* storto : {"", "x1", "m", "g-1", "g+", "m1.5", "m+-5", "m-+5"}) {
    SCOPED_TRACE(storto);
    auto esito = call_log_remove(engine(), storto);
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error(), errore<Codice::backup>(std::string("voce del registro sconosciuta: «") + storto + "»"));
    EXPECT_EQ(error_text(esito.error()), std::string("errore di backup: voce del registro sconosciuta: «") + storto + "»");
  }
  EXPECT_EQ(cambi_del_registro(), 0u);
}

// More than a page of both kinds together, many at one millisecond: the merged page is cut to
// 500, and walking the pages by their last entries gives every entry once, in the one order.
TEST_F(RegistroDelleChiamate, PagesOfAtMostFiveHundredWalkEveryEntryOnceAcrossEqualTimes) {
  auto anna = contatto("anna");
  salva(anna);
  gruppo("ab", "Amici");
  std::vector<protocol::VoceDiGruppo> voci;
  // 260 of each kind make 520 entries, on seven times for the messages and five for the groups.
  // The times 1001 to 1006 hold 430 of them and 1000 holds the other 90, 38 messages and 52 group
  // entries. The first page of 500 therefore ends inside 1000, after 32 of its group entries, and
  // leaves 20 for the second.
  for (std::uint64_t n = 0; n < 260; ++n) {
    chiamata(anna, 1'000 + n % 7, "c" + std::to_string(n));
    voci.push_back({n, "ab", "g" + std::to_string(n), 1'000 + n % 5, false, std::nullopt, false, false, true});
  }
  voci_di_gruppo(std::move(voci));

  std::vector<CallLogItem> tutte;
  std::optional<CallLogCursor> cursor;
  // The empty third page ends the walk; the bound of 4 keeps a cursor that doesn't advance from
  // looping for ever.
  for (int pagine = 0; pagine < 4; ++pagine) {
    auto page = call_log_page(engine(), 10'000, cursor);
    ASSERT_TRUE(page) << error_text(page.error());
    ASSERT_EQ(page->size(), pagine == 0 ? 500u : pagine == 1 ? 20u : 0u);
    if (page->empty()) break;
    // The cursor needs both parts of the last entry, because the page ends among entries of equal
    // time.
    cursor = CallLogCursor{static_cast<std::int64_t>(page->back().at_ms), page->back().id};
    tutte.insert(tutte.end(), page->begin(), page->end());
  }
  ASSERT_EQ(tutte.size(), 520u);
  std::set<std::string> ids;
  for (std::size_t i = 0; i < tutte.size(); ++i) {
    ids.insert(tutte[i].id);
    if (i == 0) continue;
    const auto& a = tutte[i - 1];
    const auto& b = tutte[i];
    SCOPED_TRACE(a.id + " " + b.id);
    // Newest first; at one time the call-end messages before the group entries.
    EXPECT_TRUE(a.at_ms > b.at_ms || (a.at_ms == b.at_ms && parse_call_log_id(a.id) > parse_call_log_id(b.id)));
  }
  // With the 520 counted above, no repeated id means that none was missed either.
  EXPECT_EQ(ids.size(), tutte.size());
}

// A removed call stays out when another copy of it comes within a day of it, and a copy a day
// and a millisecond later is a call of its own.
TEST_F(RegistroDelleChiamate, ARemovedCallComesBackOnlyWithACopyMoreThanADayAway) {
  constexpr std::uint64_t kUnGiorno = 86'400'000;
  auto anna = contatto("anna");
  salva(anna);
  const auto tolta = chiamata(anna, 5 * kUnGiorno, "una");
  ASSERT_TRUE(*call_log_remove(engine(), m(tolta)));
  struct CasoDellaCopia {
    std::uint64_t at_ms;
    bool torna;
  };
  // The limit is a full day on either side and is itself included: days 4 and 6 still stay out,
  // and one millisecond past day 6 comes back. That row is last, so no earlier row is measured
  // with the returned call in the list.
  for (const auto& c : {CasoDellaCopia{5 * kUnGiorno, false}, CasoDellaCopia{4 * kUnGiorno, false},
                        CasoDellaCopia{6 * kUnGiorno, false}, CasoDellaCopia{6 * kUnGiorno + 1, true}}) {
    SCOPED_TRACE(c.at_ms);
    const auto prima = ids(10).size();
    protocol::MessageBody::Text text;
    text.text = "chiamata";
    // The copy has the call id of the removed call but a uid of its own, so it is recognised by
    // the call and not by the message.
    text.chiamata = protocol::FineChiamata{"una", protocol::FineChiamata::Come::SenzaRisposta, std::nullopt, false, true};
    store::NewMessage copia;
    copia.peer = anna.address;
    copia.at_ms = c.at_ms;
    copia.state = "ricevuto";
    copia.uid = "copia-" + std::to_string(c.at_ms);
    copia.speciale = protocol::MessageBody{text};
    // The store reports success for the copies that stay out too, so a caller can't tell from the
    // result whether the call is listed.
    ASSERT_TRUE(store::store_message(*engine().store.lock(), copia, {}, c.at_ms));
    EXPECT_EQ(ids(10).size(), prima + (c.torna ? 1 : 0));
  }
}

}  // namespace
}  // namespace qv::client::test
