/*
 * Checks the reading side of conversations: pages of messages, read marks, text search, reactions,
 * a group's last message and poll votes. The tests write rows through the store or the fixture's
 * helpers, often out of order, then read them back through the client calls and compare times, ids
 * or whole items. Searches are held against a plain in-memory reference that sorts and filters the
 * same rows. Where a test locks the store in a braced block, the block ends before the client call
 * that needs the store.
 */
#include "qv/client/facciata/storia.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "facciata_di_prova.hpp"
#include "qv/client/facciata/conversazioni.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"
#include "qv/protocol/json.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/base/keys.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/gruppi/reazioni_di_gruppo.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"

namespace qv::client::test {
namespace {

using Storia = FacciataTest;

// Keeps the order of the rows, so comparing the result checks the sorting as well as the
// selection.
std::vector<std::int64_t> ats(const std::vector<store::StoredMessage>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.at_ms);
  return out;
}

// Ids tell apart rows that share a time, which ats cannot do.
std::vector<std::int64_t> ids(const std::vector<store::StoredMessage>& rows) {
  std::vector<std::int64_t> out;
  for (const auto& r : rows) out.push_back(r.id);
  return out;
}

TEST_F(Storia, PagesFollowTheCursorOldestFirst) {
  auto c = contatto("anna");
  for (std::uint64_t at : {10, 20, 30, 40}) messaggio(c, at, "m");
  // With a limit of 3 the newest rows are chosen, 40, 30 and 20, but the page lists them oldest
  // first. Its front is therefore the row to continue from.
  auto page = messages_before(*client, testo(c), std::nullopt, 3);
  ASSERT_TRUE(page);
  EXPECT_EQ(ats(*page), (std::vector<std::int64_t>{20, 30, 40}));

  const auto oldest = page->front();
  // The cursor is the oldest row already shown, at time 20. That row is not repeated, so only the
  // message at 10 is left.
  auto next = messages_before(*client, testo(c), store::PageCursor{oldest.at_ms, oldest.id}, 3);
  ASSERT_TRUE(next);
  EXPECT_EQ(ats(*next), (std::vector<std::int64_t>{10}));
}

TEST_F(Storia, CursorIsStrictOnTimeThenId) {
  auto c = contatto("bea");
  // Ids grow with insertion: 1,000 ms rows get the ids before and after the cursor's.
  const auto early = messaggio(c, 999, "a");
  const auto before = messaggio(c, 1'000, "b");
  const auto at = messaggio(c, 1'000, "c");
  messaggio(c, 1'001, "d");
  // The row at 999 qualifies by its time and the first row at 1,000 by its smaller id. The
  // cursor's own row and the one at 1,001 stay out. The limit of 10 is above the number of
  // matches, so it plays no part.
  auto page = messages_before(*client, testo(c), store::PageCursor{1'000, at}, 10);
  ASSERT_TRUE(page);
  EXPECT_EQ(ids(*page), (std::vector<std::int64_t>{early, before}));
}

TEST_F(Storia, UnknownSeveredAndReadMark) {
  auto unknown = messages_before(*client, "realm:PUBLIC/aci:00000000-0000-4000-8000-000000000000", std::nullopt, 5);
  ASSERT_FALSE(unknown);
  // A well-formed address without a contact is an error here, unlike the severed contact at the
  // end of this test, which gives an empty page.
  EXPECT_EQ(unknown.error().codice(), Codice::contatto_sconosciuto);

  auto c = contatto("carla");
  messaggio(c, 100, "x");
  messaggio(c, 200, "y");
  // The mark falls between the two messages: 100 is read and 200 stays unread, which is the single
  // unread message counted below.
  ASSERT_TRUE(mark_read(*client, testo(c), 150));
  // An older time leaves the mark where it is, and still clears the manual unread mark.
  c = letto(c);
  c.manual_unread = true;
  // An earlier state time than the 120 used next, so the test can see that clearing the manual
  // mark moves it forward to 120.
  c.stato_at_ms = 100;
  salva(c);
  ASSERT_TRUE(mark_read(*client, testo(c), 120));
  auto list = conversations(*client);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->front().non_letti, 1u);
  const auto after = letto(c);
  EXPECT_FALSE(after.manual_unread);
  EXPECT_EQ(after.stato_at_ms, 120u);

  {
    auto store = engine().store.lock();
    // The two messages were written before this point, and the page must be empty all the same.
    ASSERT_TRUE(store::recisione_applica_tx(*store, c.address, 1, 1));
  }
  auto severed = messages_before(*client, testo(c), std::nullopt, 5);
  ASSERT_TRUE(severed);
  EXPECT_TRUE(severed->empty());
}

TEST_F(Storia, ReadReceiptsShowOnlyWhileWeSendThem) {
  auto c = contatto("dora");
  {
    auto store = engine().store.lock();
    const std::string uid = "u1";
    // The span needs an object to point to, which is why the single uid is a named local.
    ASSERT_TRUE(store::add_read_marks(*store, c.address, std::span(&uid, 1), 5));
  }
  auto on = peer_read_marks(*client, testo(c));
  ASSERT_TRUE(on);
  EXPECT_EQ(*on, std::vector<std::string>{"u1"});
  {
    auto store = engine().store.lock();
    const std::uint8_t off = 0;
    // One zero byte under this key switches the receipts off. The stored mark is not touched, so
    // the empty list that follows comes from the setting alone. The first read, made before the
    // key was written here, shows the mark.
    ASSERT_TRUE(store::meta_put(*store, "conferme_di_lettura", ByteView(&off, 1)));
  }
  auto off = peer_read_marks(*client, testo(c));
  ASSERT_TRUE(off);
  EXPECT_TRUE(off->empty());
}

// The reference: lower-cased containment over the rows as written, newest first.
struct Riga {
  std::string peer;
  std::int64_t at;
  std::int64_t id;
  std::string body;
};

// Takes the rows by value because it sorts its own copy. Equal times are settled by the higher id,
// and both query and body are lower-cased in full, so case never matters but accents do. The cap
// is checked before a row is added, so the result never exceeds it.
std::vector<std::int64_t> riferimento(std::vector<Riga> rows, std::string_view query, std::size_t cap) {
  std::ranges::sort(rows, [](const Riga& a, const Riga& b) { return std::tie(a.at, a.id) > std::tie(b.at, b.id); });
  const auto q = protocol::detail::to_lower_full(query);
  std::vector<std::int64_t> out;
  for (const auto& r : rows) {
    if (out.size() == cap) break;
    if (protocol::detail::to_lower_full(r.body).find(q) != std::string::npos) out.push_back(r.id);
  }
  return out;
}

TEST_F(Storia, SearchesAgreeWithTheReferenceAndStopAtTheirCaps) {
  auto a = contatto("elena");
  auto b = contatto("franco");
  auto hidden = contatto("gino");
  std::vector<Riga> rows;
  auto scrivi = [&](store::Store& store, const protocol::Contact& c, std::int64_t at,
                    std::string body) -> store::Result<void> {
    // The row goes in with id 0, and the real id is filled in once the store has assigned it. The
    // body is copied here because it is moved into the message below.
    rows.push_back({testo(c), at, 0, body});
    store::NewMessage m;
    m.peer = c.address;
    m.at_ms = static_cast<std::uint64_t>(at);
    m.state = "ricevuto";
    m.body = std::move(body);
    m.uid = Uuid::random().text();
    QV_TRY(rows.back().id, store::store_message(store, m, {}, m.at_ms));
    return {};
  };
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      // Times run from 10 to 409 and repeat, so three or four rows share each one and the id has
      // to break ties. Every fifth row carries the accent: 260 of 1,300, leaving 1,040 that match
      // the plain word.
      for (int i = 0; i < 1'300; ++i) QV_TRY_VOID(scrivi(s, a, 10 + i % 400, i % 5 == 0 ? "Èccolo Qui" : "eccolo qui"));
      // Half of these 120 rows match, and their times from 300 to 419 overlap the first
      // conversation's, so a search over everything has to merge the two.
      for (int i = 0; i < 120; ++i) QV_TRY_VOID(scrivi(s, b, 300 + i, i % 2 ? "niente" : "ECCOLO"));
      for (int i = 0; i < 30; ++i) QV_TRY_VOID(scrivi(s, hidden, 2'000 + i, "eccolo"));
      return {};
    }));
  }
  discrezione(hidden, true, false);

  auto in_a = search_peer(*client, testo(a), "ECCOLO");
  ASSERT_TRUE(in_a);
  std::vector<Riga> only_a;
  std::ranges::copy_if(rows, std::back_inserter(only_a), [&](const Riga& r) { return r.peer == testo(a); });
  EXPECT_EQ(in_a->size(), kMaxRisultatiNellaConversazione);
  // The ids must match in order too, which shows that the cap keeps the newest matches and not
  // just the right number of them.
  EXPECT_EQ(ids(*in_a), riferimento(only_a, "ECCOLO", kMaxRisultatiNellaConversazione));

  auto accented = search_peer(*client, testo(a), "ÈCCOLO");
  ASSERT_TRUE(accented);
  // 1,300 / 5 rows have the accented word. The search ignores case but not the accent, so the
  // 1,040 plain rows are left out.
  EXPECT_EQ(accented->size(), 260u);

  // The 30 hidden rows are the newest matches and stay: whether they show is the caller's rule.
  auto everywhere = search_messages(*client, "eccolo");
  ASSERT_TRUE(everywhere);
  EXPECT_EQ(everywhere->size(), kMaxRisultatiOvunque);
  EXPECT_EQ(ids(*everywhere), riferimento(rows, "eccolo", kMaxRisultatiOvunque));

  // The hidden conversation's own search returns its rows: the caller filters.
  auto in_hidden = search_peer(*client, testo(hidden), "eccolo");
  ASSERT_TRUE(in_hidden);
  EXPECT_EQ(in_hidden->size(), 30u);

  // By plain containment an empty query would match every row; the search instead succeeds with no
  // results.
  auto empty = search_messages(*client, "");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());
}

TEST_F(Storia, GroupSearchStopsAtItsCap) {
  std::vector<Riga> rows;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo("g1")));
      for (int i = 0; i < 1'100; ++i) {
        protocol::SealedGroupMessage m;
        m.sender = "membro";
        // The rows whose number divides by 11 do not match: 100 of 1,100, leaving 1,000 that do.
        m.body = i % 11 == 0 ? "altro" : "Riunione alle " + std::to_string(i);
        m.uid = std::to_string(i);
        // Only 300 different times for 1,100 rows, so three or four rows share each time and their
        // order rests on the id.
        const std::int64_t at = 100 + i % 300;
        QV_TRY(auto id, store::group_message_insert(s, {"g1", false, protocol::json::to_json(m), at, "ricevuto"}));
        rows.push_back({"g1", at, id, m.body});
      }
      return {};
    }));
  }
  auto found = search_group(*client, "g1", "RIUNIONE");
  ASSERT_TRUE(found);
  std::vector<std::int64_t> got;
  for (const auto& r : *found) got.push_back(r.row.id);
  EXPECT_EQ(got.size(), kMaxRisultatiNellaConversazione);
  EXPECT_EQ(got, riferimento(rows, "RIUNIONE", kMaxRisultatiNellaConversazione));
  // An unknown group gives an empty success, where messages_before reports an unknown contact as
  // an error.
  auto unknown = search_group(*client, "nessuno", "riunione");
  ASSERT_TRUE(unknown);
  EXPECT_TRUE(unknown->empty());
}

// A reaction item as the lists give it.
ReactionItem reazione(std::string uid, std::string who, std::string emoji) {
  return {std::move(uid), std::move(who), std::move(emoji)};
}

TEST_F(Storia, PeerReactionsGoMessageByMessageOldestFirst) {
  auto a = contatto("anna");
  const auto vecchio = messaggio(a, 10, "primo");
  // A message of our own, so the list is checked for both directions of the conversation.
  const auto nuovo = messaggio(a, 20, "secondo", true, "inviato");
  (void)messaggio(a, 30, "senza reazioni");
  // Reactions refer to a message by uid while messaggio gives back the row id. The lambda locks
  // the store itself, so both uids are fetched before the block below holds the lock.
  const auto uid = [&](std::int64_t id) { return store::get_message(*engine().store.lock(), id).value()->message.uid; };
  const auto u_vecchio = uid(vecchio);
  const auto u_nuovo = uid(nuovo);
  {
    auto store = engine().store.lock();
    // Stored in the opposite order to the one expected, so insertion order cannot pass for
    // sorting.
    ASSERT_TRUE(store::put_reaction(*store, a.address, u_nuovo, as_bytes(std::string("anna")), "👍", 1));
    ASSERT_TRUE(store::put_reaction(*store, a.address, u_vecchio, as_bytes(std::string("io")), "❤", 7));
    ASSERT_TRUE(store::put_reaction(*store, a.address, u_vecchio, as_bytes(std::string("anna")), "😀", 3));
    // On a message this conversation does not hold.
    ASSERT_TRUE(store::put_reaction(*store, a.address, "altrove", as_bytes(std::string("anna")), "🙂", 2));
  }
  // The older message comes first. Within it the reaction at time 3 precedes the one at time 7,
  // although the latter was stored earlier.
  EXPECT_EQ(peer_reaction_list(*client, testo(a)),
            (std::vector<ReactionItem>{reazione(u_vecchio, "anna", "😀"), reazione(u_vecchio, "io", "❤"),
                                       reazione(u_nuovo, "anna", "👍")}));
  auto nessuno = peer_reaction_list(*client, testo(contatto("bea")));
  ASSERT_TRUE(nessuno);
  EXPECT_TRUE(nessuno->empty());
  // A bare name is not an address, so this is an error and not an empty list.
  EXPECT_FALSE(peer_reaction_list(*client, "anna"));
}

TEST_F(Storia, ReactionsOnlyOnTheNewestMessages) {
  auto a = contatto("anna");
  std::vector<std::string> uids;
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo("g1")));
      // The <= writes one message more than the limit, numbers 0 to kRigheConReazioni, so that
      // exactly u0 falls outside. Times rise by one with each message, which leaves no doubt about
      // which is oldest.
      for (std::uint64_t i = 0; i <= kRigheConReazioni; ++i) {
        store::NewMessage m;
        m.peer = a.address;
        m.at_ms = 100 + i;
        m.state = "ricevuto";
        m.body = "ciao";
        m.uid = "u" + std::to_string(i);
        QV_TRY_VOID(store::store_message(s, m, {}, static_cast<std::int64_t>(m.at_ms)));
        protocol::SealedGroupMessage g;
        g.sender = "membro";
        g.body = "ciao";
        // The group row takes the same uid as the peer row, so one set of reactions tests both
        // lists at the same boundary.
        g.uid = m.uid;
        QV_TRY_VOID(store::group_message_insert(s, {"g1", false, protocol::json::to_json(g), 100 + static_cast<std::int64_t>(i), "ricevuto"}));
        uids.push_back(m.uid);
      }
      // Three positions are tried: the message just beyond the limit, the oldest one within it and
      // the newest.
      for (const auto& u : {uids.front(), uids[1], uids.back()}) {
        QV_TRY_VOID(store::put_reaction(s, a.address, u, as_bytes(std::string("anna")), "👍", 1));
        QV_TRY_VOID(store::group_reaction_put(s, "g1", u, "membro", "👍", 1));
      }
      return {};
    }));
  }
  // The oldest message is the one beyond the newest 5,000.
  const std::vector<ReactionItem> attese{reazione(uids[1], "anna", "👍"), reazione(uids.back(), "anna", "👍")};
  EXPECT_EQ(peer_reaction_list(*client, testo(a)), attese);
  EXPECT_EQ(group_reaction_list(*client, "g1"),
            (std::vector<ReactionItem>{reazione(uids[1], "membro", "👍"), reazione(uids.back(), "membro", "👍")}));
  auto ignoto = group_reaction_list(*client, "nessuno");
  ASSERT_TRUE(ignoto);
  EXPECT_TRUE(ignoto->empty());
}

// Listed as a chat opens: its rows' sealed bodies are not opened for it, so rows that no longer
// open change nothing here.
TEST_F(Storia, ReactionsAreListedWithoutOpeningTheMessages) {
  auto a = contatto("anna");
  const auto vecchio = messaggio(a, 10, "primo");
  const auto nuovo = messaggio(a, 20, "secondo");
  const auto uid = [&](std::int64_t id) { return store::get_message(*engine().store.lock(), id).value()->message.uid; };
  const auto u_vecchio = uid(vecchio);
  // Both uids are read before the transaction below overwrites the bodies.
  const auto u_nuovo = uid(nuovo);
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY_VOID(store::put_reaction(s, a.address, u_nuovo, as_bytes(std::string("anna")), "👍", 1));
      QV_TRY_VOID(store::put_reaction(s, a.address, u_vecchio, as_bytes(std::string("io")), "❤", 2));
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo("g1")));
      protocol::SealedGroupMessage g;
      g.sender = "membro";
      g.body = "ciao";
      g.uid = "g-uid";
      QV_TRY_VOID(store::group_message_insert(s, {"g1", false, protocol::json::to_json(g), 100, "ricevuto"}));
      // With no WHERE clause the update reaches each stored message. It replaces the body alone,
      // so the uid and time columns the list can rely on stay as they were.
      QV_TRY(auto rovina, s.connection().prepare("UPDATE messages SET sealed_body = zeroblob(64)"));
      QV_TRY_VOID(rovina.run());
      QV_TRY(auto rovina_gruppo, s.connection().prepare("UPDATE group_messages SET sealed = zeroblob(64)"));
      return rovina_gruppo.run();
    }));
  }
  // The order still follows the messages: the older one leads although its reaction, at time 2, is
  // later than the other's at time 1.
  EXPECT_EQ(peer_reaction_list(*client, testo(a)),
            (std::vector<ReactionItem>{reazione(u_vecchio, "io", "❤"), reazione(u_nuovo, "anna", "👍")}));
  // A group that holds no reaction lists none, whatever its rows hold.
  auto nel_gruppo = group_reaction_list(*client, "g1");
  ASSERT_TRUE(nel_gruppo);
  EXPECT_TRUE(nel_gruppo->empty());
}

TEST_F(Storia, GroupLastAndPollVotes) {
  // Before anything is stored the call succeeds with no value; an error would make value() throw.
  // The poll likewise gives an empty list.
  EXPECT_EQ(group_last(*client, "g1").value(), std::nullopt);
  EXPECT_EQ(poll_votes(*client, "g1", "sondaggio"), std::vector<VotoDelSondaggio>{});
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::in_write_transaction(*store, [&](store::Store& s) -> store::Result<void> {
      QV_TRY_VOID(store::scope_key_get_or_create(s, store::scope_gruppo("g1")));
      // The newest row, at 500, is inserted second, so taking the last inserted row would wrongly
      // give "in mezzo". It is also the one marked as ours, and the result must carry that flag.
      for (const auto& [body, at, mia] : {std::tuple{"prima", 300, false}, std::tuple{"ultima", 500, true},
                                          std::tuple{"in mezzo", 400, false}}) {
        protocol::SealedGroupMessage m;
        m.sender = "membro";
        m.body = body;
        m.uid = body;
        QV_TRY_VOID(store::group_message_insert(s, {"g1", mia, protocol::json::to_json(m), at, "ricevuto"}));
      }
      // Bea is stored before carlo but votes later, at 20 against 10, so the expected order
      // follows the vote's time and neither insertion nor name.
      QV_TRY_VOID(store::group_vote_put(s, "g1", "sondaggio", "bea", Bytes{2}, 20));
      QV_TRY_VOID(store::group_vote_put(s, "g1", "sondaggio", "carlo", Bytes{0, 1}, 10));
      QV_TRY_VOID(store::group_vote_put(s, "g1", "sondaggio", "dario", Bytes{1}, 30));
      // A vote taken back is no vote.
      QV_TRY_VOID(store::group_vote_put(s, "g1", "sondaggio", "dario", Bytes{}, 40));
      // A vote in another poll of the same group, which must not show up in the list for
      // "sondaggio".
      return store::group_vote_put(s, "g1", "altro", "bea", Bytes{1}, 5);
    }));
  }
  EXPECT_EQ(group_last(*client, "g1").value(), (UltimoDelGruppo{"ultima", 500, true}));
  EXPECT_EQ(poll_votes(*client, "g1", "sondaggio"),
            (std::vector<VotoDelSondaggio>{{"carlo", Bytes{0, 1}}, {"bea", Bytes{2}}}));
}

}  // namespace
}  // namespace qv::client::test
