/*
 * Checks the settings kept per conversation and the patches that change a contact's state. The
 * first group covers the timer, the screenshot flags and the clear tombstone, each read back for
 * one peer and mostly compared with a second, untouched one. The second group tries the patch
 * rules on a contact in memory, then runs the same rules through the store, where persistence,
 * unknown addresses and the number of rows written matter too. A patch older than the contact's
 * state time is dropped except for its acceptance.
 */
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/impostazioni_conversazione.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;

class ImpostazioniConversazione : public test::OpenStoreTest {
 protected:
  // Inserts the row with plain SQL so a test can pick the exact clear time; a second call for the
  // same peer replaces it.
  void tombstone(std::int64_t quando) {
    auto stmt = must(s().connection().prepare("INSERT OR REPLACE INTO conversazioni_azzerate (peer_idx, quando_ms) VALUES (?1, ?2)"));
    stmt.bind_all(peer_idx_of(s(), test::kAnna), quando);
    must(stmt.run());
  }
  protocol::IdentityAddress anna = test::address(test::kAnna);
  protocol::IdentityAddress bruno = test::address(test::kBruno);
};

TEST_F(ImpostazioniConversazione, Timer) {
  EXPECT_EQ(must(conversation_timer_get(s(), anna)), 0u);
  // The largest 32-bit value must come back whole, without turning negative or being cut.
  must(conversation_timer_put(s(), anna, 4294967295u, 10));
  EXPECT_EQ(must(conversation_timer_get(s(), anna)), 4294967295u);
  EXPECT_EQ(must(conversation_timer_get(s(), bruno)), 0u);
  must(conversation_timer_put(s(), anna, 0, 11));
  EXPECT_EQ(must(conversation_timer_get(s(), anna)), 0u);
  // Setting the timer to 0 keeps the row, so a stored zero and a missing row read the same.
  // Reading bruno's timer added no row.
  EXPECT_EQ(test::query_i64(s().connection(), "SELECT COUNT(*) FROM conversation_timers"), 1);
}

TEST_F(ImpostazioniConversazione, ScreenshotFlagsChangeOneAtATime) {
  EXPECT_EQ(must(niente_schermate_get(s(), anna)), NienteSchermate{});
  must(niente_schermate_set(s(), anna, DiChi::Suo, true, 5));
  // The first member is the Mio flag and the second the Suo flag. Each set changes one and must
  // preserve the other, while both share a single row and its time, hence the 7 from the last
  // write.
  EXPECT_EQ(must(niente_schermate_get(s(), anna)), (NienteSchermate{false, true}));
  must(niente_schermate_set(s(), anna, DiChi::Mio, true, 6));
  must(niente_schermate_set(s(), anna, DiChi::Suo, false, 7));
  EXPECT_EQ(must(niente_schermate_get(s(), anna)), (NienteSchermate{true, false}));
  EXPECT_EQ(test::query_i64(s().connection(), "SELECT at_ms FROM niente_schermate"), 7);
  EXPECT_EQ(must(niente_schermate_get(s(), bruno)), NienteSchermate{});
}

TEST_F(ImpostazioniConversazione, ClearTombstone) {
  EXPECT_FALSE(must(conversazione_azzerata_at(s(), anna)));
  // Without a tombstone the answer is false even for the widest window.
  EXPECT_FALSE(must(azzerata_entro(s(), anna, 0, UINT64_MAX)));
  tombstone(1000);
  EXPECT_EQ(must(conversazione_azzerata_at(s(), anna)), 1000u);
  struct Case {
    std::uint64_t t, w;
    bool within;
  };
  // With the clear at 1000, a time counts as within when it is at most the window past it: 1500 is
  // 500 later and passes, 1501 does not. Times before the clear, such as 999, pass with a window
  // of 0. The last two cases repeat the boundary at the top of the unsigned range.
  for (auto c : {Case{999, 0, true}, Case{1000, 0, true}, Case{1500, 500, true}, Case{1501, 500, false},
                 Case{UINT64_MAX, UINT64_MAX - 1000, true}, Case{UINT64_MAX, UINT64_MAX - 1001, false}}) {
    EXPECT_EQ(must(azzerata_entro(s(), anna, c.t, c.w)), c.within) << c.t << " " << c.w;
  }
  EXPECT_FALSE(must(azzerata_entro(s(), bruno, 1000, 10)));
  must(conversazione_azzerata_clear(s(), anna));
  // Clearing twice shows that removing an absent tombstone still succeeds.
  must(conversazione_azzerata_clear(s(), anna));
  EXPECT_FALSE(must(conversazione_azzerata_at(s(), anna)));
}

}  // namespace
}  // namespace qv::store

namespace qv::store {
namespace {

// Pinned, unread and request start out true so that a patch clearing them is visible. State time
// 100 is the reference for staleness: 99 is old, 100 is not.
protocol::Contact contatto() {
  protocol::Contact c;
  c.address = test::address(test::kAnna);
  c.username = "anna";
  c.pinned = true;
  c.manual_unread = true;
  c.richiesta = true;
  c.muted_until_ms = 50;
  c.stato_at_ms = 100;
  return c;
}

TEST(ConversationPatchApply, MembersAndTheirRules) {
  struct Case {
    std::string name;
    ConversationPatch patch;
    std::function<void(protocol::Contact&)> expect;
  };
  // Unnamed members stay empty and leave the contact alone. Times are nested optionals: an empty
  // inner value clears the time, whereas an absent outer one keeps it.
  std::vector<Case> cases = {
      {"empty patch rewrites the contact unchanged", {}, [](protocol::Contact&) {}},
      {"archiving unpins even when the same patch pins",
       {.pinned = true, .archived = true},
       [](protocol::Contact& c) {
         c.archived = true;
         // Archiving wins over the pin requested in the same patch.
         c.pinned = false;
         // With no at_ms the patch is never stale and the state takes the now argument, here 7,
         // even though the contact already had 100.
         c.stato_at_ms = 7;
       }},
      {"blocking unpins and clears the unread mark",
       {.at_ms = 200, .blocked = true},
       [](protocol::Contact& c) {
         c.blocked = true;
         c.pinned = false;
         c.manual_unread = false;
         // A patch that carries its own time stamps that, 200, and ignores the 7 passed as now.
         c.stato_at_ms = 200;
       }},
      {"a time is cleared or set",
       {.muted_until_ms = std::optional<std::uint64_t>{}, .pausa_fino_ms = std::optional<std::uint64_t>{9}},
       [](protocol::Contact& c) {
         c.muted_until_ms.reset();
         c.pausa_fino_ms = 9;
         c.stato_at_ms = 7;
       }},
      {"settings that were never set", {.chiamate = false, .inviti = true},
       [](protocol::Contact& c) {
         c.chiamate = false;
         c.inviti = true;
         c.stato_at_ms = 7;
       }},
      {"the counterpart's pause leaves the state time", {.sua_pausa_fino_ms = std::optional<std::uint64_t>{3}},
       [](protocol::Contact& c) { c.sua_pausa_fino_ms = 3; }},
      {"acceptance clears the request only", {.accetta = true}, [](protocol::Contact& c) { c.richiesta = false; }},
      {"an equal time is not stale", {.at_ms = 100, .manual_unread = false},
       [](protocol::Contact& c) { c.manual_unread = false; }},
  };
  for (const auto& c : cases) {
    auto contact = contatto();
    auto expected = contatto();
    c.expect(expected);
    // The result is true even for the empty patch; it tells that the patch was accepted, not that
    // a field changed.
    EXPECT_TRUE(conversation_patch_apply(contact, c.patch, 7)) << c.name;
    EXPECT_EQ(contact, expected) << c.name;
  }
}

TEST(ConversationPatchApply, StalePatchAppliesOnlyItsAcceptance) {
  auto contact = contatto();
  // Staleness compares 99 with the contact's 100; the 500 passed as now plays no part once at_ms
  // is given.
  EXPECT_FALSE(conversation_patch_apply(contact, {.at_ms = 99, .pinned = false, .blocked = true}, 500));
  EXPECT_EQ(contact, contatto());

  EXPECT_TRUE(conversation_patch_apply(contact, {.at_ms = 99, .blocked = true, .accetta = true}, 500));
  auto expected = contatto();
  // Only the request changes: the block is dropped and the state time stays 100, so the old patch
  // cannot move it backwards.
  expected.richiesta = false;
  EXPECT_EQ(contact, expected);

  // Without a request to clear, a stale acceptance writes nothing.
  EXPECT_FALSE(conversation_patch_apply(contact, {.at_ms = 99, .accetta = true}, 500));
}

class ConversationStatePatch : public test::OpenStoreTest {
 protected:
  protocol::Contact stored() { return *must(get_contact(s(), contatto().address)); }
  // SQLite's running count of rows inserted, updated or deleted on this connection. Only a
  // difference is meaningful, and both readings must come before a reopen, which starts a new
  // count.
  std::int64_t writes() { return sqlite3_total_changes(s().connection().handle()); }
};

TEST_F(ConversationStatePatch, StoredContactTakesThePatchAndKeepsIt) {
  must(put_contact(s(), contatto(), 1));
  EXPECT_TRUE(must(conversation_state_patch(s(), contatto().address, {.archived = true, .accetta = true}, 300)));
  // Reopening makes the following reads come from what was saved.
  reopen();
  auto expected = contatto();
  expected.archived = true;
  expected.pinned = false;
  expected.richiesta = false;
  expected.stato_at_ms = 300;
  EXPECT_EQ(stored(), expected);
  // The patch ran at 300, yet the contact keeps the added time from its first put.
  EXPECT_EQ(test::query_i64(s().connection(), "SELECT added_at_ms FROM contacts"), 1);
}

TEST_F(ConversationStatePatch, UnknownAddressWritesNothingButAnAcceptance) {
  must(put_contact(s(), contatto(), 1));
  auto bruno = test::address(test::kBruno);
  auto before = writes();
  EXPECT_FALSE(must(conversation_state_patch(s(), bruno, {.at_ms = 5, .pinned = true, .blocked = true}, 300)));
  // The count spans all tables, so the refused patch left no side row either.
  EXPECT_EQ(writes(), before);
  EXPECT_FALSE(must(accettata_mark_exists(s(), bruno)));
  EXPECT_FALSE(must(get_contact(s(), bruno)));

  // The acceptance is kept as a mark for an address that has no contact yet. The result stays
  // false and no contact is created.
  EXPECT_FALSE(must(conversation_state_patch(s(), bruno, {.accetta = true}, 300)));
  EXPECT_TRUE(must(accettata_mark_exists(s(), bruno)));
  EXPECT_FALSE(must(get_contact(s(), bruno)));
  EXPECT_EQ(stored(), contatto());
}

TEST_F(ConversationStatePatch, StalePatchStoresOnlyItsAcceptance) {
  must(put_contact(s(), contatto(), 1));
  auto address = contatto().address;
  auto before = writes();
  // True here means the contact exists, although the patch was stale and wrote nothing;
  // conversation_patch_apply returns false for the same patch.
  EXPECT_TRUE(must(conversation_state_patch(s(), address, {.at_ms = 99, .pinned = false, .blocked = true}, 300)));
  EXPECT_EQ(writes(), before);
  EXPECT_EQ(stored(), contatto());

  EXPECT_TRUE(must(conversation_state_patch(s(), address, {.at_ms = 99, .blocked = true, .accetta = true}, 300)));
  reopen();
  auto expected = contatto();
  expected.richiesta = false;
  EXPECT_EQ(stored(), expected);
  // A known contact has its request cleared directly, so no mark is left behind.
  EXPECT_FALSE(must(accettata_mark_exists(s(), address)));
}

}  // namespace
}  // namespace qv::store
