/*
 * Exercises how views of view-once messages are counted and written into sealed rows, both
 * one-to-one and in groups. The counting step works on values in memory; the apply calls look up
 * the stored message by uid, count the signal and save the changed row. A signal whose message is
 * not stored waits in the pending list until that message is being stored. Once no views are left,
 * the message loses its attachment reference. Most tests insert sealed rows, make a call and load
 * the rows again to see what was really written.
 */
#include "qv/store/messaggi/a_vista.hpp"

#include "qv/store/contatti/contatti.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/contatti/recisi.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "righe_di_prova.hpp"

namespace qv::store {
namespace {

using test::a_vista;
using test::kAnna;
using test::kBruno;
using test::must;
using Names = std::vector<std::string>;

TEST(AVistaCountViews, EachDistinctOpenerUsesOneView) {
  struct Case {
    std::string_view name;
    std::optional<protocol::AVista> before;
    Names aperte;
    std::uint8_t reported;
    Names nuove;
    // None: no change.
    std::optional<std::uint8_t> rimaste;
    Names aperte_after;
  };
  // The new count is the lower of the report and what new openers leave, and it stops at zero.
  // With 5 left, one new opener allows 4, but a report of 1 makes it 1; with 2 left, a report of 4
  // changes nothing.
  const std::vector<Case> cases = {
      {"two openers spend both views", a_vista(2, 2), {}, 2, {"A", "B"}, 0, {"A", "B"}},
      {"one opener", a_vista(2, 2), {}, 2, {"A"}, 1, {"A"}},
      {"the same opener again", a_vista(2, 1), {"A"}, 2, {"A"}, std::nullopt, {"A"}},
      {"report below what openers allow", a_vista(5, 5), {}, 1, {"A"}, 1, {"A"}},
      {"report alone lowers", a_vista(5, 5), {}, 3, {}, 3, {}},
      {"report never raises", a_vista(5, 2), {}, 4, {}, std::nullopt, {}},
      {"empty and repeated openers ignored", a_vista(3, 3), {}, 3, {"", "A", "A", ""}, 2, {"A"}},
      {"more openers than views", a_vista(1, 1), {"A"}, 1, {"B"}, 0, {"A", "B"}},
      {"new opener when none left still counts", a_vista(1, 0), {"A"}, 0, {"B"}, 0, {"A", "B"}},
      {"own message", a_vista(2, 2, true), {}, 0, {"A"}, std::nullopt, {}},
      {"not view-once", std::nullopt, {}, 0, {"A"}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    auto v = c.before;
    std::optional<protocol::AttachmentRef> rif = test::allegato("b1");
    // The call changes the state, the reference and the openers in place, so it works on copies
    // and the case keeps the values to compare with.
    auto aperte = c.aperte;
    auto counted = a_vista_count_views(v, rif, aperte, c.reported, c.nuove);
    ASSERT_EQ(counted.has_value(), c.rimaste.has_value()) << c.name;
    EXPECT_EQ(aperte, c.aperte_after) << c.name;
    if (!counted) {
      // No result has to mean no effect: state and reference are exactly as they were.
      EXPECT_EQ(v, c.before) << c.name;
      EXPECT_TRUE(rif) << c.name;
      continue;
    }
    EXPECT_EQ(counted->a_vista.rimaste, *c.rimaste) << c.name;
    EXPECT_EQ(v, counted->a_vista) << c.name;
    // The reference goes exactly when the count is zero. That includes the case that begins at
    // zero with a reference still held, where the new opener makes the call count.
    EXPECT_EQ(counted->rif_tolto, *c.rimaste == 0) << c.name;
    EXPECT_EQ(rif.has_value(), *c.rimaste != 0) << c.name;
  }
}

TEST(AVistaCountViews, OpenersBeyondThirtyTwoAreDropped) {
  auto v = std::optional(a_vista(255, 255));
  std::optional<protocol::AttachmentRef> rif;
  Names aperte;
  Names nuove;
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 40; ++i) nuove.push_back("o" + std::to_string(i));
#pragma GCC diagnostic pop
  // Only the 32 openers that are kept use a view, so 255 becomes 223 and not 215. The report of
  // 255 sets no lower bound of its own here.
  auto counted = a_vista_count_views(v, rif, aperte, 255, nuove);
  ASSERT_TRUE(counted);
  EXPECT_EQ(aperte.size(), kMaxAperte);
  EXPECT_EQ(counted->a_vista.rimaste, 255 - kMaxAperte);
  EXPECT_FALSE(counted->rif_tolto);
}

class AVistaTest : public test::OpenStoreTest {
 protected:
  // Fills in what both kinds of message share. Only a view-once message gets a reference, and its
  // id follows the uid, so u gives blob-u and a test can tell whose reference it sees.
  template <class Message>
  static Message view_once(Message m, std::string uid, std::optional<protocol::AVista> v) {
    m.body = "";
    m.uid = std::move(uid);
    m.a_vista = v;
    // Reads m.uid because the parameter was moved from two lines above.
    if (v) m.a_vista_rif = test::allegato("blob-" + m.uid);
    return m;
  }

  protocol::SealedMessage one_to_one(std::string uid, std::optional<protocol::AVista> v) {
    protocol::SealedMessage m;
    m.peer = std::string(kAnna);
    return view_once(std::move(m), std::move(uid), v);
  }

  protocol::SealedGroupMessage group(std::string uid, std::optional<protocol::AVista> v) {
    protocol::SealedGroupMessage m;
    m.sender = std::string(kAnna);
    return view_once(std::move(m), std::move(uid), v);
  }

  // Dereferences the loaded row, so it must exist in group g. The message is returned by value,
  // since the loaded result ends with the statement.
  protocol::SealedGroupMessage group_row(std::int64_t riga) {
    return must(a_vista_group_message_load(s(), "g", riga))->message;
  }

};

TEST_F(AVistaTest, LoadGivesTheKeyAndTheDirectionAndResealRoundTrips) {
  auto out = test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(1, 1)), true);
  auto in = test::insert_sealed_group_message(s(), "g", group("v", a_vista(1, 1)), false);
  auto loaded = must(a_vista_message_load(s(), out));
  ASSERT_TRUE(loaded);
  EXPECT_TRUE(loaded->outgoing);
  // The key returned with the message is the one of the conversation, so the reseal below can use
  // it without another lookup.
  EXPECT_EQ(loaded->key.expose(), must(scope_key_get(s(), KeyScope::peer(kAnna)))->expose());
  loaded->message.body = "cambiato";
  must(a_vista_message_reseal(s(), out, loaded->key.expose(), loaded->message));
  EXPECT_EQ(must(message_load(s(), out))->body, "cambiato");

  auto loaded_group = must(a_vista_group_message_load(s(), "g", in));
  ASSERT_TRUE(loaded_group);
  EXPECT_FALSE(loaded_group->outgoing);
  // The row exists but belongs to g; a row number under the wrong group counts as missing, not as
  // an error.
  EXPECT_EQ(must(a_vista_group_message_load(s(), "altro", in)), std::nullopt);
  EXPECT_EQ(must(a_vista_message_load(s(), 999)), std::nullopt);
}

TEST_F(AVistaTest, LoadOfABodyThatDoesNotParseIsAnError) {
  auto key = must(scope_key_get_or_create(s(), scope_gruppo("g")));
  auto stmt = must(s().connection().prepare(
      "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES ('g', 0, ?1, 1, 'ricevuto')"));
  // Sealed with the group's real key, so the row opens and only the parsing of its text can fail.
  // That is why the expected kind is Serialization and not CannotOpen.
  stmt.bind(1, seal_blob(key.expose(), as_bytes("[]")));
  must(stmt.run());
  auto failed = a_vista_group_message_load(s(), "g", s().connection().last_insert_rowid());
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::Serialization);
}

TEST_F(AVistaTest, GroupViewChangesTheNamedMessage) {
  // A second view-once message in the same group, so that the uid and not the position must pick
  // the row.
  test::insert_sealed_group_message(s(), "g", group("altro", a_vista(2, 2)), false);
  auto riga = test::insert_sealed_group_message(s(), "g", group("u", a_vista(2, 2)), false);
  auto applied = must(a_vista_apply_group_view(s(), "g", "u", 2, Names{"A"}));
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, (VisioneApplicata{riga, a_vista(2, 1), std::nullopt}));
  EXPECT_EQ(group_row(riga).a_vista_aperte, Names{"A"});

  // A has already used a view and the report of 2 is above the 1 left, so the repeated signal
  // changes nothing.
  EXPECT_EQ(must(a_vista_apply_group_view(s(), "g", "u", 2, Names{"A"})), std::nullopt);
  applied = must(a_vista_apply_group_view(s(), "g", "u", 2, Names{"B"}));
  ASSERT_TRUE(applied);
  // B takes the last view and the stored reference goes, but a group result names no removed blob;
  // the one-to-one call returns its id in the same situation.
  EXPECT_EQ(applied->blob_tolto, std::nullopt);
  auto m = group_row(riga);
  EXPECT_EQ(m.a_vista->rimaste, 0);
  EXPECT_EQ(m.a_vista_rif, std::nullopt);
  EXPECT_EQ(must(pending_a_vista_views_read(s())), std::vector<protocol::VisioneInAttesa>{});
}

TEST_F(AVistaTest, GroupViewForAMessageNotStoredWaitsForIt) {
  test::insert_sealed_group_message(s(), "g", group("altro", a_vista(2, 2)), false);
  // None is returned both when nothing changes and when the signal is set aside, so only the
  // pending list read below tells the two apart.
  EXPECT_EQ(must(a_vista_apply_group_view(s(), "g", "u", 1, Names{"A"})), std::nullopt);
  // A group without any key has no rows to search, and its signal waits all the same.
  EXPECT_EQ(must(a_vista_apply_group_view(s(), "senza-chiave", "v", 0, Names{})), std::nullopt);
  // Without a uid no later message could ever match, so nothing is recorded for this one.
  EXPECT_EQ(must(a_vista_apply_group_view(s(), "g", "", 0, Names{"A"})), std::nullopt);
  EXPECT_EQ(must(pending_a_vista_views_read(s())),
            (std::vector<protocol::VisioneInAttesa>{{"g", true, "u", 1, {"A"}}, {"senza-chiave", true, "v", 0, {}}}));
}

TEST_F(AVistaTest, GroupViewStopsAtARowThatDoesNotOpen) {
  auto stmt = must(s().connection().prepare(
      "INSERT INTO group_messages (group_id, outgoing, sealed, at_ms, state) VALUES ('g', 0, x'00', 1, 'ricevuto')"));
  must(stmt.run());
  // The key has to exist for the search to reach the bad row; in a group without one the signal
  // would simply wait.
  must(scope_key_get_or_create(s(), scope_gruppo("g")));
  auto failed = a_vista_apply_group_view(s(), "g", "u", 1, Names{});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::CannotOpen);
  // A row that does not open is not taken for a missing message, so no signal is left waiting.
  EXPECT_EQ(must(pending_a_vista_views_read(s())), std::vector<protocol::VisioneInAttesa>{});
}

TEST_F(AVistaTest, SentReferencesAreDroppedOnlyFromOutgoingViewOnceRows) {
  struct Case {
    std::string_view name;
    bool outgoing;
    bool view_once;
    bool dropped;
  };
  const std::vector<Case> cases = {
      {"outgoing view-once", true, true, true},
      {"incoming view-once", false, true, false},
      {"outgoing ordinary", true, false, false},
  };
  for (const auto& c : cases) {
    auto v = c.view_once ? std::optional(a_vista(1, 1)) : std::nullopt;
    auto riga = test::insert_sealed_message(s(), kAnna, one_to_one(std::string(c.name), v), c.outgoing);
    auto group_riga = test::insert_sealed_group_message(s(), "g", group(std::string(c.name), v), c.outgoing);
    EXPECT_EQ(must(a_vista_drop_sent_ref(s(), riga)), c.dropped) << c.name;
    EXPECT_EQ(must(a_vista_drop_sent_group_ref(s(), "g", group_riga)), c.dropped) << c.name;
    // A reference remains only on the incoming view-once row: the outgoing one has lost it and the
    // ordinary one never had it.
    EXPECT_EQ(must(message_load(s(), riga))->a_vista_rif.has_value(), c.view_once && !c.dropped) << c.name;
    EXPECT_EQ(group_row(group_riga).a_vista_rif.has_value(), c.view_once && !c.dropped) << c.name;
    // False for every case by now, either because the first call took the reference or because the
    // row is not one it acts on.
    EXPECT_FALSE(must(a_vista_drop_sent_ref(s(), riga))) << c.name;
  }
  EXPECT_FALSE(must(a_vista_drop_sent_ref(s(), 999)));
  EXPECT_FALSE(must(a_vista_drop_sent_group_ref(s(), "nessuno", 1)));
}

TEST_F(AVistaTest, OwnGroupCopyIsSpent) {
  auto in = test::insert_sealed_group_message(s(), "g", group("u", a_vista(3, 2)), false);
  auto plain = test::insert_sealed_group_message(s(), "g", group("p", std::nullopt), true);
  // The row is stored as incoming with 2 of 3 views left. The call marks it as the user's own and
  // sets the views left to zero, while the total stays 3.
  EXPECT_TRUE(must(a_vista_own_group_copy(s(), "g", in)));
  auto m = group_row(in);
  EXPECT_TRUE(m.a_vista->mia);
  EXPECT_EQ(m.a_vista->rimaste, 0);
  EXPECT_EQ(m.a_vista->visioni, 3);
  EXPECT_EQ(m.a_vista_rif, std::nullopt);
  EXPECT_FALSE(must(a_vista_own_group_copy(s(), "g", plain)));
  EXPECT_FALSE(must(a_vista_own_group_copy(s(), "g", 999)));
  // Now the user's own: no view signal changes it.
  EXPECT_EQ(must(a_vista_apply_group_view(s(), "g", "u", 0, Names{"A"})), std::nullopt);
}

TEST_F(AVistaTest, AttachmentByIdIsTheReferenceOfOutgoingViewOnceRowsOnly) {
  auto ordinary = one_to_one("o", std::nullopt);
  // An ordinary file sits in attachment and not in a_vista_rif, and the lookups by row must not
  // return it, even for an outgoing message.
  ordinary.attachment = test::allegato("normale");
  auto group_ordinary = group("o", std::nullopt);
  group_ordinary.attachment = test::allegato("normale");
  struct Case {
    std::string_view name;
    std::int64_t riga;
    std::int64_t group_riga;
    std::optional<std::string> id;
  };
  // The rows are inserted while this table is built, so all of them exist before the first lookup.
  const std::vector<Case> cases = {
      {"outgoing view-once", test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(1, 1)), true),
       test::insert_sealed_group_message(s(), "g", group("u", a_vista(1, 1)), true), "blob-u"},
      {"incoming view-once", test::insert_sealed_message(s(), kAnna, one_to_one("v", a_vista(1, 1)), false),
       test::insert_sealed_group_message(s(), "g", group("v", a_vista(1, 1)), false), std::nullopt},
      {"outgoing ordinary attachment", test::insert_sealed_message(s(), kAnna, ordinary, true),
       test::insert_sealed_group_message(s(), "g", group_ordinary, true), std::nullopt},
      {"missing row", 999, 999, std::nullopt},
  };
  for (const auto& c : cases) {
    auto ref = must(message_attachment_by_id(s(), c.riga));
    auto group_ref = must(group_message_attachment_by_id(s(), "g", c.group_riga));
    EXPECT_EQ(ref ? std::optional(ref->id) : std::nullopt, c.id) << c.name;
    EXPECT_EQ(group_ref ? std::optional(group_ref->id) : std::nullopt, c.id) << c.name;
  }
}

TEST_F(AVistaTest, ViewFromAnotherDeviceCountsOnTheReceivedMessage) {
  auto anna = test::address(kAnna);
  // Same conversation and same uid, but outgoing: the signal must pass over this row and count on
  // the incoming one.
  auto own = test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(2, 2)), true);
  auto riga = test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(2, 2)), false);
  auto applied = must(a_vista_apply_view(s(), anna, "u", 2, Names{"A", "B"}));
  ASSERT_TRUE(applied);
  // Two openers use up both views, so the result carries the id of the removed reference. With one
  // opener, as for w below, a view is left and no id is given.
  EXPECT_EQ(*applied, (VisioneApplicata{riga, a_vista(2, 0), "blob-u"}));
  auto m = must(message_load(s(), riga));
  EXPECT_EQ(m->a_vista_rif, std::nullopt);
  EXPECT_EQ(m->a_vista_aperte, (Names{"A", "B"}));
  // The outgoing row with the same uid still has its reference, which shows that it was not
  // touched.
  EXPECT_TRUE(must(message_load(s(), own))->a_vista_rif);

  auto second = test::insert_sealed_message(s(), kAnna, one_to_one("w", a_vista(2, 2)), false);
  applied = must(a_vista_apply_view(s(), anna, "w", 2, Names{"A"}));
  ASSERT_TRUE(applied);
  EXPECT_EQ(*applied, (VisioneApplicata{second, a_vista(2, 1), std::nullopt}));
  EXPECT_EQ(must(a_vista_apply_view(s(), anna, "w", 2, Names{"A"})), std::nullopt);
}

TEST_F(AVistaTest, ViewForAMessageNotStoredWaitsForIt) {
  // An outgoing row does not count as the message the signal is about, so the signal for u waits
  // although the uid is in the store.
  test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(2, 2)), true);
  EXPECT_EQ(must(a_vista_apply_view(s(), test::address(kAnna), "u", 1, Names{"A"})), std::nullopt);
  EXPECT_EQ(must(a_vista_apply_view(s(), test::address(kBruno), "v", 0, Names{})), std::nullopt);
  EXPECT_EQ(must(a_vista_apply_view(s(), test::address(kBruno), "", 0, Names{})), std::nullopt);
  EXPECT_EQ(must(pending_a_vista_views_read(s())),
            (std::vector<protocol::VisioneInAttesa>{{std::string(kAnna), false, "u", 1, {"A"}},
                                                    {std::string(kBruno), false, "v", 0, {}}}));
}

TEST_F(AVistaTest, ViewsFromADestroyedConversationAreIgnored) {
  auto anna = test::address(kAnna);
  test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(2, 2)), false);
  must(recisione_applica_tx(s(), anna, 10, 10));
  // The conversation must really be destroyed here, otherwise the empty results below would prove
  // nothing.
  ASSERT_TRUE(must(reciso_distruggi_tx(s(), anna, 20)));
  EXPECT_EQ(must(a_vista_apply_view(s(), anna, "u", 0, Names{"A"})), std::nullopt);
  // A signal without a stored message would normally wait; for a destroyed conversation it is
  // dropped instead, so the list stays empty.
  EXPECT_EQ(must(pending_a_vista_views_read(s())), std::vector<protocol::VisioneInAttesa>{});
}

TEST_F(AVistaTest, RecipientOpeningTheUsersOwnMessage) {
  auto anna = test::address(kAnna);
  auto riga = test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(1, 1)), true);
  // Only the user's own outgoing view-once message can be opened by the peer: the call marks it
  // opened and drops its reference in one go.
  auto opened = must(a_vista_opened_by_peer(s(), anna, "u"));
  ASSERT_TRUE(opened);
  EXPECT_EQ(opened->riga, riga);
  EXPECT_TRUE(opened->a_vista.aperta);
  EXPECT_EQ(must(message_load(s(), riga))->a_vista_rif, std::nullopt);
  // Flag and reference are both settled by now, so a repeated report gives none.
  EXPECT_EQ(must(a_vista_opened_by_peer(s(), anna, "u")), std::nullopt);

  // Marked opened but still holding its reference: the reference goes.
  auto marked = one_to_one("m", a_vista(1, 1));
  marked.a_vista->aperta = true;
  auto kept = test::insert_sealed_message(s(), kAnna, marked, true);
  // The flag was already set, so the returned state equals the stored one; the reference that was
  // still there is enough to make this a change.
  EXPECT_EQ(must(a_vista_opened_by_peer(s(), anna, "m")), (AVistaAperta{kept, marked.a_vista.value()}));
  EXPECT_EQ(must(message_load(s(), kept))->a_vista_rif, std::nullopt);

  test::insert_sealed_message(s(), kAnna, one_to_one("in", a_vista(1, 1)), false);
  test::insert_sealed_message(s(), kAnna, one_to_one("plain", std::nullopt), true);
  // An incoming message, an ordinary one, and a uid looked up in another peer's conversation are
  // all left alone, with none as the answer and no error.
  EXPECT_EQ(must(a_vista_opened_by_peer(s(), anna, "in")), std::nullopt);
  EXPECT_EQ(must(a_vista_opened_by_peer(s(), anna, "plain")), std::nullopt);
  EXPECT_EQ(must(a_vista_opened_by_peer(s(), test::address(kBruno), "u")), std::nullopt);
}

TEST_F(AVistaTest, ReportWithoutReceiptsDropsOnlyTheReference) {
  auto anna = test::address(kAnna);
  auto riga = test::insert_sealed_message(s(), kAnna, one_to_one("u", a_vista(1, 1)), true);
  EXPECT_TRUE(must(a_vista_drop_ref_by_uid(s(), anna, "u")));
  auto m = must(message_load(s(), riga));
  EXPECT_EQ(m->a_vista_rif, std::nullopt);
  // The difference from a_vista_opened_by_peer: the reference is gone, but the message does not
  // show as opened.
  EXPECT_FALSE(m->a_vista->aperta);
  // True is returned only when a reference was really removed, so the second call gives false.
  EXPECT_FALSE(must(a_vista_drop_ref_by_uid(s(), anna, "u")));
  test::insert_sealed_message(s(), kAnna, one_to_one("in", a_vista(1, 1)), false);
  EXPECT_FALSE(must(a_vista_drop_ref_by_uid(s(), anna, "in")));
}

TEST_F(AVistaTest, WaitingViewsApplyToTheMessageBeingStored) {
  protocol::Contact anna;
  anna.address = test::address(kAnna);
  anna.username = "anna.1";
  // Only Anna is stored as a contact. The name recorded for a blob to withdraw comes from the
  // contact, which is why the same signal from Bruno records none.
  must(put_contact(s(), anna, 1));
  // The same uid waits in three conversations, so each case must find its own entry by
  // conversation and kind as well.
  must(pending_a_vista_view_record(s(), kAnna, false, "u", 1, Names{"A"}));
  must(pending_a_vista_view_record(s(), kBruno, false, "u", 1, Names{"A"}));
  must(pending_a_vista_view_record(s(), "g", true, "u", 0, Names{"A"}));

  struct Case {
    std::string_view name;
    std::string conversazione;
    bool gruppo;
    std::string uid;
    std::uint8_t visioni;
    std::uint8_t rimaste_after;
    Names aperte;
    // What is recorded under the blob's id when the views run out: the contact's username, and
    // none for an unknown contact or a group.
    std::optional<std::string> da_ritirare;
  };
  const std::vector<Case> cases = {
      {"known contact, views run out", std::string(kAnna), false, "u", 1, 0, {"A"}, "anna.1"},
      {"unknown contact", std::string(kBruno), false, "u", 1, 0, {"A"}, std::nullopt},
      {"group", "g", true, "u", 3, 0, {"A"}, std::nullopt},
      {"nothing waits", std::string(kAnna), false, "altro", 1, 1, {}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<protocol::AVista> v = a_vista(c.visioni, c.visioni);
    std::optional<protocol::AttachmentRef> rif = test::allegato("blob-" + std::string(c.name));
    // Returns the openers to store with the new message and changes its state and reference in
    // place. When nothing waits, both stay as they were and the openers are empty.
    auto aperte = must(pending_a_vista_views_apply(s(), c.conversazione, c.gruppo, c.uid, v, rif));
    EXPECT_EQ(aperte, c.aperte) << c.name;
    EXPECT_EQ(v->rimaste, c.rimaste_after) << c.name;
    EXPECT_EQ(rif.has_value(), c.rimaste_after != 0) << c.name;
    // Each blob id contains the name of its case, so a record made by an earlier case cannot
    // answer for this one.
    EXPECT_EQ(must(da_ritirare_get(s(), "blob-" + std::string(c.name))), c.da_ritirare) << c.name;
  }
  // The entries stay until the stored message's row is in.
  EXPECT_EQ(must(pending_a_vista_views_read(s())).size(), 3u);
}

}  // namespace
}  // namespace qv::store
