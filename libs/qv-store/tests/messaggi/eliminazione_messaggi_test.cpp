/*
 * Tests how messages leave the store: deleted one by one, swept once expired, or blanked by uid
 * for everyone. They check what goes along with the row, such as repeats of the same call,
 * reactions, read marks and the attachment ids queued as orphans, and what stays. A failing step
 * must undo the whole deletion. The last test asks who has written to whom, which is answered from
 * the rows and then from the contact.
 */
#include "qv/store/messaggi/eliminazione_messaggi.hpp"

#include "qv/protocol/comune/address.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/store/contatti/conversazione.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class EliminazioneTest : public OpenStoreTest {
 protected:
  // A table name cannot be bound as a parameter, so it goes into the SQL text; the tests pass
  // fixed names.
  bool exists(std::string_view table, std::int64_t id) {
    return query_i64((s()).connection(), fmt::format("SELECT COUNT(*) FROM {} WHERE id = {}", table, id)) == 1;
  }
  std::int64_t count(std::string_view sql) { return query_i64((s()).connection(), sql); }
  // Sets the deadline straight in the column, so the sweep can be tried at its exact boundary.
  void set_expiry(std::string_view table, std::int64_t id, std::optional<std::int64_t> at) {
    auto stmt = must((s()).connection().prepare(fmt::format("UPDATE {} SET expires_at = ?1 WHERE id = ?2", table)));
    stmt.bind_all(at, id);
    must(stmt.run());
  }

  protocol::IdentityAddress anna = address(kAnna);
};

TEST_F(EliminazioneTest, DeletingTakesTheRowItsRepeatsAndLastSideRows) {
  auto call = insert_message((s()), kAnna, {.outgoing = false, .state = kRigaDiChiamata, .uid = "c", .attachment = allegato("a1"),
                                              .speciale = fine_chiamata("c1")});
  auto repeat = insert_message((s()), kAnna, {.outgoing = false, .state = kChiamataDoppia, .uid = "c",
                                                .speciale = fine_chiamata("c1")});
  auto other = insert_message((s()), kAnna, {.outgoing = false, .state = kRicevuto, .uid = "u"});
  must((s()).connection().exec(fmt::format("INSERT INTO registro_chiamate (id, non_vista) VALUES ({}, 1)", call)));
  must(put_reaction((s()), anna, "c", as_bytes("chi"), "👍", 1));
  const std::vector<std::string> marks{"c"};
  must(add_read_marks((s()), anna, marks, 1));

  // A row of another conversation or an unknown id is answered with false, not with an error, and
  // nothing is deleted.
  EXPECT_FALSE(must(delete_message((s()), kBruno, call)));
  EXPECT_FALSE(must(delete_message((s()), kAnna, call + 100)));
  auto deleted = must(delete_message((s()), kAnna, call));
  ASSERT_TRUE(deleted);
  EXPECT_EQ(deleted->id, call);
  EXPECT_TRUE(deleted->chiamata);
  EXPECT_FALSE(exists("messages", call));
  EXPECT_FALSE(exists("messages", repeat));
  EXPECT_TRUE(exists("messages", other));
  // The register entry waits for the register's own clean-up.
  EXPECT_EQ(count("SELECT COUNT(*) FROM registro_chiamate"), 1);
  // Both rows with uid c are gone, so no row is left that the reaction and the read mark belong
  // to.
  EXPECT_EQ(count("SELECT COUNT(*) FROM reactions"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM read_marks"), 0);
  EXPECT_EQ(must(orphan_queue_read(s())), (std::vector<std::string>{"a1"}));
}

TEST_F(EliminazioneTest, SideRowsStayWhileAnotherRowSharesTheUid) {
  auto first = insert_message((s()), kAnna, {.outgoing = true, .state = kInviato, .uid = "u"});
  insert_message((s()), kAnna, {.outgoing = false, .state = kRicevuto, .uid = "u"});
  must(put_reaction((s()), anna, "u", as_bytes("chi"), "👍", 1));
  // The incoming row still carries uid u, so the reaction stays with it.
  ASSERT_TRUE(must(delete_message((s()), kAnna, first)));
  EXPECT_EQ(count("SELECT COUNT(*) FROM reactions"), 1);
}

TEST_F(EliminazioneTest, AFailingStepLeavesTheRowInPlace) {
  auto row = insert_message((s()), kAnna, {.outgoing = false, .state = kRicevuto, .uid = "u", .attachment = allegato("a1")});
  must(put_reaction((s()), anna, "u", as_bytes("chi"), "👍", 1));
  // The last step, taking the message's reactions, fails.
  must((s()).connection().exec("CREATE TEMP TRIGGER ferma BEFORE DELETE ON reactions BEGIN SELECT RAISE(ABORT, 'fermo'); END;"));
  // Not unwrapped with must: here the result itself is a failure, not a plain no.
  EXPECT_FALSE(delete_message((s()), kAnna, row));
  EXPECT_TRUE(exists("messages", row));
  // The attachment id must not stay queued for a row that is still there, and autocommit shows
  // that no transaction was left open.
  EXPECT_TRUE(must(orphan_queue_read(s())).empty());
  EXPECT_TRUE((s()).connection().autocommit());
}

TEST_F(EliminazioneTest, SweepDeletesWhatExpiredAndQueuesItsMediaOnce) {
  EXPECT_EQ(must(sweep_expired_messages((s()), 1000)), Scaduti{});
  auto due = insert_message((s()), kAnna, {.outgoing = false, .state = kRicevuto, .attachment = allegato("m")});
  auto later = insert_message((s()), kAnna, {.outgoing = false, .state = kRicevuto});
  auto never = insert_message((s()), kAnna, {.outgoing = false, .state = kRicevuto});
  auto erased = insert_message((s()), kBruno, {.outgoing = false, .state = kRicevuto, .attachment = allegato("b")});
  // The group row has the same attachment m as the expiring message; the queue must name it once.
  auto group = insert_group_message((s()), "g1", {.outgoing = false, .state = kRicevuto, .attachment = allegato("m")});
  // The deadline is inclusive: swept at 1000, a row due at 1000 goes and one due at 1001 stays.
  set_expiry("messages", due, 1000);
  set_expiry("messages", later, 1001);
  set_expiry("messages", erased, 10);
  set_expiry("group_messages", group, 999);
  // With Bruno's key gone the row no longer tells its attachment, so b is not queued; the row
  // itself is still deleted, since its expiry is read without the key.
  must(scope_key_destroy((s()), KeyScope::peer(kBruno)));
  auto swept = must(sweep_expired_messages((s()), 1000));
  auto sorted = swept.messaggi;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<std::int64_t>{due, erased}));
  EXPECT_EQ(swept.di_gruppo, (std::vector<std::int64_t>{group}));
  EXPECT_TRUE(exists("messages", later));
  EXPECT_TRUE(exists("messages", never));
  EXPECT_FALSE(exists("messages", erased));
  EXPECT_FALSE(exists("group_messages", group));
  EXPECT_EQ(must(orphan_queue_read(s())), (std::vector<std::string>{"m"}));
}

TEST_F(EliminazioneTest, ErasingForEveryoneBlanksTheRowAndObeysOnlyWhereItMay) {
  auto call = insert_message(s(), kAnna, {.outgoing = false, .state = kRicevuto, .uid = "c", .attachment = allegato("a1"),
                                             .speciale = fine_chiamata("c1")});
  // This repeat has another uid and another direction, so it is the call id c1 that ties it to the
  // row.
  auto repeat = insert_message(s(), kAnna, {.outgoing = true, .state = kChiamataDoppia, .uid = "c2",
                                               .speciale = fine_chiamata("c1")});
  must(s().connection().exec(fmt::format(
      "INSERT INTO registro_chiamate (id, non_vista) VALUES ({0}, 1); UPDATE messages SET trascrizione = x'01' WHERE id = {0}", call)));
  // Comparing the sealed bytes shows that a refused request has not rewritten the row.
  auto sealed_before = query_blob(s().connection(), fmt::format("SELECT sealed_body FROM messages WHERE id = {}", call));
  // The counterpart does not get to erase a call row.
  EXPECT_FALSE(must(erase_message_by_uid(s(), anna, "c", Direzione::SoloEntranti)));
  EXPECT_EQ(query_blob(s().connection(), fmt::format("SELECT sealed_body FROM messages WHERE id = {}", call)), sealed_before);
  // The row is incoming and in Anna's conversation, so neither this request nor the next one finds
  // it.
  EXPECT_FALSE(must(erase_message_by_uid(s(), anna, "c", Direzione::SoloUscenti)));
  EXPECT_FALSE(must(erase_message_by_uid(s(), address(kBruno), "c", Direzione::Entrambe)));

  EXPECT_EQ(must(erase_message_by_uid(s(), anna, "c", Direzione::Entrambe)), call);
  auto erased = must(get_message(s(), call));
  ASSERT_TRUE(erased);
  EXPECT_TRUE(erased->message.deleted);
  EXPECT_EQ(erased->message.body, "");
  EXPECT_FALSE(erased->message.attachment);
  EXPECT_FALSE(erased->message.speciale);
  // The uid survives the blanking, so a later request can still find the row.
  EXPECT_EQ(erased->message.uid, "c");
  EXPECT_FALSE(exists("messages", repeat));
  // Unlike a deletion, erasing takes the register entry at once.
  EXPECT_EQ(count("SELECT COUNT(*) FROM registro_chiamate"), 0);
  EXPECT_EQ(count(fmt::format("SELECT trascrizione IS NULL FROM messages WHERE id = {}", call)), 1);
  EXPECT_EQ(must(orphan_queue_read(s())), (std::vector<std::string>{"a1"}));

  // Erasing again changes nothing and still names the row.
  auto blank = query_blob(s().connection(), fmt::format("SELECT sealed_body FROM messages WHERE id = {}", call));
  // The same request was refused above; now the row no longer holds a call, so the incoming
  // direction is enough.
  EXPECT_EQ(must(erase_message_by_uid(s(), anna, "c", Direzione::SoloEntranti)), call);
  EXPECT_EQ(query_blob(s().connection(), fmt::format("SELECT sealed_body FROM messages WHERE id = {}", call)), blank);
}

TEST_F(EliminazioneTest, WhoHasWrittenAnswersFromRowsThenFromTheContact) {
  auto peer = anna;
  EXPECT_FALSE(must(peer_has_written(s(), peer)));
  EXPECT_FALSE(must(has_written_to_peer(s(), peer)));
  auto text = protocol::address_to_text(peer);
  auto row = insert_message(s(), text, {.outgoing = false, .state = kRicevuto});
  EXPECT_TRUE(must(peer_has_written(s(), peer)));
  EXPECT_FALSE(must(has_written_to_peer(s(), peer)));
  // Plain SQL leaves no note of the row elsewhere, and with no contact stored the answer is no
  // again.
  must(s().connection().exec(fmt::format("DELETE FROM messages WHERE id = {}", row)));
  EXPECT_FALSE(must(peer_has_written(s(), peer)));
  protocol::Contact contact;
  contact.address = anna;
  // The contact remembers that this person had written, which gives the answer once the rows are
  // gone; it says nothing of the other direction.
  contact.mi_aveva_scritto = true;
  must(put_contact(s(), contact, 1));
  EXPECT_TRUE(must(peer_has_written(s(), peer)));
  EXPECT_FALSE(must(has_written_to_peer(s(), peer)));
}

}  // namespace
}  // namespace qv::store::test
