// The small meta records of the outgoing path: envelope markers, notices for own devices and
// read-receipt settings, deferred deletions and upload records.

#include "qv/store/messaggi/busta_a_meta.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/messaggi/eliminazioni.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/store/account/notifiche.hpp"
#include "qv/store/allegati/ritiri.hpp"
#include "qv/store/messaggi/senza_frame.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

class RegistriUscitaTest : public StoreTest {};

std::string text_of(const SecretBytes& s) { return std::string(s.begin(), s.end()); }

TEST_F(RegistriUscitaTest, EnvelopeMarkerIsDeletedUnderItsHyphenatedLowerCaseKey) {
  auto store = open();
  auto id = *Uuid::parse("ABCDEF01-2345-4678-89AB-CDEF01234567");
  // Deleting a marker that was never written succeeds.
  must(busta_a_meta_delete(store, id));
  // The id was parsed from upper case, but the record is planted under the lower-case, hyphenated
  // key. If the delete spelled the key any other way, this record would survive and the listing by
  // prefix would not be empty.
  must(meta_put(store, "busta-a-meta:abcdef01-2345-4678-89ab-cdef01234567", as_bytes("1\ntok\nindirizzo")));
  must(busta_a_meta_delete(store, id));
  EXPECT_TRUE(must(meta_keys_with_prefix(store, "busta-a-meta:")).empty());
}

// Builds a body that differs from another notice only in its text, so comparing whole bodies below
// comes down to comparing the letters.
protocol::MessageBody notice(std::string text) {
  protocol::MessageBody body;
  protocol::MessageBody::Text t;
  t.text = std::move(text);
  body.value = std::move(t);
  return body;
}

TEST_F(RegistriUscitaTest, NoticesForOwnDevicesQueueInOrder) {
  auto store = open();
  // Dropping from a queue that was never written is no error.
  must(stati_per_i_miei_drop_front(store, 1));
  must(stati_per_i_miei_push(store, notice("a")));
  must(stati_per_i_miei_push(store, notice("b")));
  must(stati_per_i_miei_push(store, notice("c")));
  must(stati_per_i_miei_drop_front(store, 0));
  EXPECT_EQ(must(stati_per_i_miei_get(store)), (std::vector{notice("a"), notice("b"), notice("c")}));
  must(stati_per_i_miei_drop_front(store, 2));
  EXPECT_EQ(must(stati_per_i_miei_get(store)), std::vector{notice("c")});
  // One notice is left and five are dropped: the number is cut to what is there. The emptied queue
  // removes its meta record instead of storing an empty list.
  must(stati_per_i_miei_drop_front(store, 5));
  EXPECT_FALSE(must(meta_get(store, "stati_per_i_miei")).has_value());

  // A record that doesn't parse reads as an empty queue. The next push starts from that empty
  // queue, so the broken text is replaced by a queue holding only d.
  must(meta_put(store, "stati_per_i_miei", as_bytes("{rotto")));
  EXPECT_TRUE(must(stati_per_i_miei_get(store)).empty());
  must(stati_per_i_miei_push(store, notice("d")));
  EXPECT_EQ(must(stati_per_i_miei_get(store)), std::vector{notice("d")});
}

TEST_F(RegistriUscitaTest, ReadReceiptSettingsReadTheirByteForms) {
  auto store = open();
  // With no record at all, the setting is on.
  EXPECT_TRUE(must(conferme_di_lettura_get(store)));
  struct Global {
    Bytes value;
    bool on;
  };
  // Only a first byte of 0 turns the setting off: {0, 1} is off whatever follows, {2} is on, and
  // an empty value is on just like a missing record.
  for (const auto& c : {Global{{}, true}, Global{{0}, false}, Global{{0, 1}, false}, Global{{2}, true}}) {
    must(meta_put(store, "conferme_di_lettura", c.value));
    EXPECT_EQ(must(conferme_di_lettura_get(store)), c.on) << c.value.size();
  }
  // The override is stored under the hex of the peer's index, not under the address.
  auto key = "conferme_lettura:" + peer_idx_of(store, kAnna).hex();
  EXPECT_EQ(must(conferme_lettura_peer_get(store, kAnna)), ConfermaLettura::Unset);
  struct Override {
    Bytes value;
    ConfermaLettura read;
  };
  // The override is read more strictly than the global setting: exactly one byte, 0 or 1. The
  // value {2}, which is on for the global setting, is Unset here, and so is {1, 1} although its
  // first byte would do on its own.
  for (const auto& c : {Override{{0}, ConfermaLettura::Off}, Override{{1}, ConfermaLettura::On},
                        Override{{2}, ConfermaLettura::Unset}, Override{{1, 1}, ConfermaLettura::Unset}}) {
    must(meta_put(store, key, c.value));
    EXPECT_EQ(must(conferme_lettura_peer_get(store, kAnna)), c.read);
  }
  EXPECT_EQ(conferme_lettura_group_key(store, "g1"), "conferme_lettura:" + gruppo_idx_of(store, "g1").hex());
}

TEST_F(RegistriUscitaTest, DeferredDeletionsListInNumericRowOrder) {
  auto store = open();
  // The row number is part of the key as text, and text order would give -3, 0, 10, 100, 9. The
  // list must sort by the number instead.
  for (std::int64_t riga : {100, 9, 10, -3, 0})
    must(eliminazione_per_tutti_put(store, {riga, "anna", fmt::format("u{}", riga), false}));
  // None of these adds a row to the list below. Two have no number, one differs in case, and one
  // has X in place of the underscores, which a LIKE pattern with unescaped underscores would
  // match. The last one does parse, as 5, but no record exists yet under the key of row 5.
  for (const char* stray : {"eliminazione_per_tutti:abc", "eliminazione_per_tutti:", "ELIMINAZIONE_PER_TUTTI:5",
                            "eliminazioneXperXtutti:7", "eliminazione_per_tutti:+5"})
    must(meta_put(store, stray, as_bytes(R"({"riga":5,"username":"x","uid":"y","uscita":false})")));
  std::vector<std::int64_t> rows;
  for (const auto& e : must(eliminazione_per_tutti_list(store))) rows.push_back(e.riga);
  EXPECT_EQ(rows, (std::vector<std::int64_t>{-3, 0, 9, 10, 100}));
  EXPECT_TRUE(must(meta_get(store, "eliminazione_per_tutti:-3")).has_value());

  // "+5" reads as row 5, whose own key holds the record listed for it.
  must(eliminazione_per_tutti_put(store, {5, "anna", "u5", false}));
  // Five rows from the first loop, plus row 5 twice: once through its own key and once through the
  // +5 key, which leads to the same record.
  EXPECT_EQ(must(eliminazione_per_tutti_list(store)).size(), 7u);
}

TEST_F(RegistriUscitaTest, DeferredDeletionMarkSentAndRemove) {
  auto store = open();
  // Marking a row that has no record succeeds and must not create one.
  must(eliminazione_per_tutti_mark_sent(store, 4));
  EXPECT_FALSE(must(meta_get(store, "eliminazione_per_tutti:4")).has_value());
  must(eliminazione_per_tutti_put(store, {4, "anna", "u4", false}));
  // The exact text is compared, field order included, because this is the form kept in the store.
  EXPECT_EQ(text_of(*must(meta_get(store, "eliminazione_per_tutti:4"))),
            R"({"riga":4,"username":"anna","uid":"u4","uscita":false})");
  // Marking and removing can both be repeated: the second mark leaves uscita true, and the second
  // remove finds nothing and still succeeds.
  must(eliminazione_per_tutti_mark_sent(store, 4));
  must(eliminazione_per_tutti_mark_sent(store, 4));
  EXPECT_EQ(must(eliminazione_per_tutti_get(store, 4)), (EliminazioneRimandata{4, "anna", "u4", true}));
  must(eliminazione_per_tutti_remove(store, 4));
  must(eliminazione_per_tutti_remove(store, 4));
  EXPECT_FALSE(must(eliminazione_per_tutti_get(store, 4)).has_value());

  // A field the record type doesn't know is ignored on reading, so the record still loads.
  must(meta_put(store, "eliminazione_per_tutti:8", as_bytes(R"({"riga":8,"username":"a","uid":"b","uscita":false,"altro":1})")));
  EXPECT_TRUE(must(eliminazione_per_tutti_get(store, 8)).has_value());
  // One record that doesn't parse fails the whole listing, even though rows before it are
  // readable. The uploads and pending withdrawals below behave differently: their lists leave such
  // a record out.
  must(meta_put(store, "eliminazione_per_tutti:9", as_bytes("non json")));
  auto listed = eliminazione_per_tutti_list(store);
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().kind, StoreError::Kind::Serialization);
}

TEST_F(RegistriUscitaTest, UploadRecordsLiveUntilAbandoned) {
  auto store = open();
  Caricamento up{"att-1", std::string("tok"), 4096, true};
  must(caricamento_put(store, up));
  EXPECT_EQ(must(caricamento_get(store, "att-1")), up);
  // Abandoning hides the upload from caricamento_get but keeps its meta record. Putting the same
  // upload again makes it live once more.
  must(abandon_caricamento(store, "att-1"));
  EXPECT_FALSE(must(caricamento_get(store, "att-1")).has_value());
  EXPECT_TRUE(must(meta_get(store, "caricamento:att-1")).has_value());
  must(caricamento_put(store, up));
  EXPECT_EQ(must(caricamento_get(store, "att-1")), up);

  // The token is cleared only if the caller names the one that is stored. A different token
  // answers false, and so does a repeat once the token is gone; size and flag stay untouched.
  EXPECT_FALSE(must(caricamento_clear_token(store, "att-1", "altro")));
  EXPECT_TRUE(must(caricamento_clear_token(store, "att-1", "tok")));
  EXPECT_EQ(must(caricamento_get(store, "att-1")), (Caricamento{"att-1", std::nullopt, 4096, true}));
  EXPECT_FALSE(must(caricamento_clear_token(store, "att-1", "tok")));

  // An unreadable record reads as no upload, not as an error.
  must(meta_put(store, "caricamento:att-2", as_bytes("??")));
  EXPECT_FALSE(must(caricamento_get(store, "att-2")).has_value());
}

TEST_F(RegistriUscitaTest, UploadsNoWaitingMessageNeedsAreAbandoned) {
  auto store = open();
  EXPECT_TRUE(must(caricamenti_abandon_unreferenced(store, [](std::string_view) { return false; })).empty());
  // One upload for each situation. Outgoing rows that are still to be sent will refer to
  // non-inviato and gruppo, the callback claims tenuto, and the other three have no claim: a row
  // already sent, an incoming row, and no row at all.
  for (const char* id : {"non-inviato", "inviato", "in-arrivo", "tenuto", "gruppo", "nessuno"})
    must(caricamento_put(store, {id, std::nullopt, 1, false}));
  insert_message(store, kAnna, {.state = kNonInviato, .attachment = allegato("non-inviato")});
  insert_message(store, kAnna, {.state = kInviato, .attachment = allegato("inviato")});
  // The queued state alone would make this row look like one waiting to be sent; being incoming
  // rules it out.
  insert_message(store, kAnna, {.outgoing = false, .state = kInCoda, .attachment = allegato("in-arrivo")});
  insert_group_message(store, "g1", {.state = kInInvio, .attachment = allegato("gruppo")});

  EXPECT_EQ(must(attachment_ids_awaiting_send(store)), (std::set<std::string>{"gruppo", "non-inviato"}));
  EXPECT_TRUE(must(attachment_awaits_send(store, "gruppo")));
  std::vector<std::string> asked;
  // The callback is a second reason to keep an upload, beside the waiting rows: answering true for
  // tenuto spares it although no message refers to it.
  auto abandoned = must(caricamenti_abandon_unreferenced(store, [&](std::string_view id) {
    asked.emplace_back(id);
    return id == "tenuto";
  }));
  EXPECT_EQ(abandoned, (std::vector<std::string>{"in-arrivo", "inviato", "nessuno"}));
  EXPECT_TRUE(must(caricamento_get(store, "tenuto")).has_value());
  EXPECT_TRUE(must(caricamento_get(store, "non-inviato")).has_value());
  // Only live uploads are asked about.
  asked.clear();
  // Answering true keeps everything, so this pass changes nothing and only records the questions.
  // The callback is asked about gruppo and non-inviato too, although waiting rows already protect
  // them.
  must(caricamenti_abandon_unreferenced(store, [&](std::string_view id) {
    asked.emplace_back(id);
    return true;
  }));
  EXPECT_EQ(asked, (std::vector<std::string>{"gruppo", "non-inviato", "tenuto"}));
}

TEST_F(RegistriUscitaTest, WithdrawalRecordsAreReplacedAndRemoved) {
  auto store = open();
  // An empty optional means removal, and removing what isn't there succeeds.
  must(set_ritiri(store, "x", std::nullopt));
  EXPECT_FALSE(must(ritiri_get(store, "x")));
  must(set_ritiri(store, "x", as_bytes("uno")));
  must(set_ritiri(store, "x", as_bytes("due")));
  EXPECT_EQ(must(ritiri_get(store, "x")), Bytes(as_bytes("due").begin(), as_bytes("due").end()));
  must(set_ritiri(store, "x", std::nullopt));
  EXPECT_FALSE(must(ritiri_get(store, "x")));
}

TEST_F(RegistriUscitaTest, PendingWithdrawalsListInKeyOrderWithoutUnreadableOnes) {
  auto store = open();
  EXPECT_TRUE(must(da_ritirare_list(store)).empty());
  // Keys sort as text, so b10 is listed before b9.
  must(da_ritirare_put(store, "b9", "bruno"));
  must(da_ritirare_put(store, "b10", "anna"));
  const Bytes not_utf8{0xff, 0xfe};
  // This value is not UTF-8. It reads as absent and is left out of the list, but the record itself
  // stays in meta.
  must(meta_put(store, "da_ritirare:b5", not_utf8));
  // Another family whose name shares the start is not listed.
  must(meta_put(store, "da_ritirare_x", as_bytes("nessuno")));
  EXPECT_EQ(must(da_ritirare_get(store, "b9")), "bruno");
  EXPECT_FALSE(must(da_ritirare_get(store, "b5")));
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  EXPECT_EQ(must(da_ritirare_list(store)), (Pairs{{"b10", "anna"}, {"b9", "bruno"}}));
  EXPECT_TRUE(must(meta_get(store, "da_ritirare:b5")));
  must(delete_da_ritirare(store, "b9"));
  must(delete_da_ritirare(store, "assente"));
  EXPECT_EQ(must(da_ritirare_list(store)), (Pairs{{"b10", "anna"}}));
}

TEST_F(RegistriUscitaTest, AbandoningKeepsTokenAndSizeAndClearsWaiting) {
  auto store = open();
  must(caricamento_put(store, {"att", std::string("tok"), 77, true}));
  must(abandon_caricamento(store, "att"));
  // An id without a record is accepted and leaves no trace: the list below still has one entry.
  must(abandon_caricamento(store, "assente"));
  auto abandoned = must(caricamenti_abandoned(store));
  ASSERT_EQ(abandoned.size(), 1u);
  EXPECT_EQ(abandoned[0].first, "att");
  // Token, size and the first flag come through from the upload as it was put. The last two flags
  // exist only in the stored form, and abandoning leaves them at false and true.
  EXPECT_EQ(abandoned[0].second, (protocol::CaricamentoSigillato{std::string("tok"), 77, true, false, true}));
  EXPECT_EQ(must(abandoned_upload_of(store, "att")), (Caricamento{"att", std::string("tok"), 77, true}));

  // Beginning again under the same id replaces the abandoned record with a live one, so the id
  // leaves both abandoned views.
  must(caricamento_begin(store, "att", std::nullopt, 5));
  EXPECT_FALSE(must(abandoned_upload_of(store, "att")));
  EXPECT_TRUE(must(caricamenti_abandoned(store)).empty());
  must(delete_caricamento(store, "att"));
  EXPECT_TRUE(must(caricamenti_list(store)).empty());

  // Readers pass over a record that doesn't parse. Abandoning has to carry the old token and size
  // over into the record it writes, so there the same text is an error.
  must(meta_put(store, "caricamento:rotto", as_bytes("{")));
  EXPECT_TRUE(must(caricamenti_list(store)).empty());
  EXPECT_FALSE(must(abandoned_upload_of(store, "rotto")));
  auto failed = abandon_caricamento(store, "rotto");
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().kind, StoreError::Kind::Serialization);
}

TEST_F(RegistriUscitaTest, OpeningGivesUpUploadsUnderWayAndUnneededWaitingOnes) {
  auto store = open();
  // The three uploads begun here are given up, while the two stored by put depend on whether a
  // waiting message needs them. That makes four, namely 10, 9, gia and inutile, and leaves only
  // atteso live.
  must(caricamento_begin(store, "10", std::string("t"), 1));
  must(caricamento_begin(store, "9", std::nullopt, 2));
  must(caricamento_begin(store, "gia", std::nullopt, 3));
  must(abandon_caricamento(store, "gia"));
  must(caricamento_put(store, {"atteso", std::nullopt, 4, false}));
  must(caricamento_put(store, {"inutile", std::nullopt, 5, false}));
  insert_message(store, kAnna, {.state = kInCoda, .attachment = allegato("atteso")});
  // An abandoned one is written again and counted.
  EXPECT_EQ(must(abandon_stale_uploads(store)), 4u);
  auto list = must(caricamenti_list(store));
  std::vector<std::string> order;
  for (const auto& [id, record] : list) {
    order.push_back(id);
    EXPECT_EQ(record.abbandonato, id != "atteso") << id;
  }
  // Ids are ordered as text, which puts 10 before 9.
  EXPECT_EQ(order, (std::vector<std::string>{"10", "9", "atteso", "gia", "inutile"}));
  EXPECT_EQ(must(abandoned_upload_of(store, "10")), (Caricamento{"10", std::string("t"), 1, false}));
}

}  // namespace
}  // namespace qv::store::test
