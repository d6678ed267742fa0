/*
 * Pins down the attachment bookkeeping kept in meta rows: the queue of possibly orphaned blobs,
 * the list of timed removals and the record of a message's timed attachment. The tests change a
 * row through the store's functions, then compare its raw text as well as what the readers return,
 * so both the stored JSON and the difference between an empty list and an absent row are fixed.
 * The last test needs no store and covers which reference supplies a message's blob id.
 */
#include "qv/store/allegati/orfani.hpp"

#include "magazzino_di_prova.hpp"

namespace qv::store {
namespace {

using test::must;
using Ids = std::vector<std::string>;

class OrfaniTest : public test::OpenStoreTest {};

TEST_F(OrfaniTest, QueueKeepsFirstArrivalOrderWithoutDuplicates) {
  must(orphan_queue_add(s(), Ids{"a", "b", "a"}));
  EXPECT_EQ(raw(kOrfaniDaGuardare), R"(["a","b"])");
  // "b" is already queued and keeps its place, so this call appends just "c".
  must(orphan_queue_add(s(), Ids{"b", "c"}));
  EXPECT_EQ(must(orphan_queue_read(s())), (Ids{"a", "b", "c"}));
}

TEST_F(OrfaniTest, EmptyAdditionTouchesNothing) {
  must(orphan_queue_add(s(), Ids{}));
  // The row stays absent; no empty list is stored.
  EXPECT_EQ(raw(kOrfaniDaGuardare), std::nullopt);
}

TEST_F(OrfaniTest, FullQueueForgetsItsOldestIds) {
  Ids full;
  // GCC 12 at -O2 reports a false overlap when text is put before a temporary string.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
  for (int i = 0; i < 10'000; ++i) full.push_back("b" + std::to_string(i));
#pragma GCC diagnostic pop
  must(orphan_queue_add(s(), full));
  // "b5" is already queued, so it takes no slot and does not move to the back. "nuovo" would make
  // 10,001 ids, so "b0" is dropped, and "b1" to "b9999" plus "nuovo" make 10,000 again.
  must(orphan_queue_add(s(), Ids{"nuovo", "b5"}));
  auto queue = must(orphan_queue_read(s()));
  ASSERT_EQ(queue.size(), kMaxOrfani);
  EXPECT_EQ(queue.front(), "b1");
  EXPECT_EQ(queue.back(), "nuovo");
}

TEST_F(OrfaniTest, RemovalRewritesOrDeletesTheRow) {
  must(orphan_queue_add(s(), Ids{"a", "b"}));
  must(orphan_queue_remove(s(), Ids{"x"}));
  EXPECT_EQ(raw(kOrfaniDaGuardare), R"(["a","b"])");
  must(orphan_queue_remove(s(), Ids{"a"}));
  EXPECT_EQ(raw(kOrfaniDaGuardare), R"(["b"])");
  // Removing the last id deletes the row instead of leaving an empty list, and the repeat below
  // succeeds on the missing row.
  must(orphan_queue_remove(s(), Ids{"b"}));
  EXPECT_EQ(raw(kOrfaniDaGuardare), std::nullopt);
  must(orphan_queue_remove(s(), Ids{"b"}));
  EXPECT_EQ(raw(kOrfaniDaGuardare), std::nullopt);
}

// Whatever the row holds that is not a list of texts reads as empty and is replaced.
TEST_F(OrfaniTest, UnreadableRegistersReadAsEmpty) {
  for (std::string_view bad : {"not json", R"({"a":1})", R"(["a",1])", "null", ""}) {
    must(meta_put(s(), kOrfaniDaGuardare, as_bytes(bad)));
    must(meta_put(s(), kAllegatiATempoDaTogliere, as_bytes(bad)));
    EXPECT_EQ(must(orphan_queue_read(s())), Ids{}) << bad;
    EXPECT_EQ(must(timed_removals_read(s())), Ids{}) << bad;
    // Unlike the queue's add, marking a removal done leaves an unreadable row exactly as it was.
    must(timed_removal_done(s(), "a"));
    EXPECT_EQ(raw(kAllegatiATempoDaTogliere), std::string(bad));
    must(orphan_queue_add(s(), Ids{"z"}));
    EXPECT_EQ(raw(kOrfaniDaGuardare), R"(["z"])") << bad;
  }
}

TEST_F(OrfaniTest, ValueThatDoesNotOpenIsAnError) {
  // A value that does not open is told apart from one that opens to bad text. Both writers fail on
  // it, and the read after them still fails, so the add has not replaced the row.
  must(s().connection().exec("INSERT INTO meta (k, v) VALUES ('orfani_da_guardare', x'00')"));
  for (auto result : {orphan_queue_add(s(), Ids{"a"}), orphan_queue_remove(s(), Ids{"a"})}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, StoreError::Kind::CannotOpen);
  }
  EXPECT_FALSE(orphan_queue_read(s()));
}

TEST_F(OrfaniTest, TimedRemovalDropsEveryCopyAndTheEmptiedRow) {
  must(meta_put(s(), kAllegatiATempoDaTogliere, as_bytes(R"(["a","b","a"])")));
  must(timed_removal_done(s(), "x"));
  EXPECT_EQ(raw(kAllegatiATempoDaTogliere), R"(["a","b","a"])");
  // One call takes out both copies of "a".
  must(timed_removal_done(s(), "a"));
  EXPECT_EQ(must(timed_removals_read(s())), Ids{"b"});
  must(timed_removal_done(s(), "b"));
  EXPECT_EQ(raw(kAllegatiATempoDaTogliere), std::nullopt);
  must(timed_removal_done(s(), "b"));
}

TEST_F(OrfaniTest, TimedAttachmentRecords) {
  const protocol::ATempo live{1'700'000'000'000, protocol::GenereATempo::Foto, false};
  const protocol::ATempo expired{5, protocol::GenereATempo::Video, true};
  // The key holds 0 or 1 for whether there is a group, then the signed row id; the group's name
  // goes into the value. An absent group or blob is left out of the JSON, and a null value here
  // means that no row may be written.
  struct Case {
    std::optional<std::string_view> group;
    std::int64_t riga;
    std::optional<protocol::ATempo> a_tempo;
    std::optional<std::string_view> blob;
    bool mio;
    std::string_view key;
    std::optional<std::string> value;
  };
  const std::vector<Case> cases = {
      {std::nullopt, 7, live, "blob-1", true, "allegato_a_tempo:0:7",
       R"({"scade":1700000000000,"blob":"blob-1","mio":true})"},
      {"g", 42, live, std::nullopt, false, "allegato_a_tempo:1:42", R"({"scade":1700000000000,"gruppo":"g","mio":false})"},
      {"g", -3, live, "b", false, "allegato_a_tempo:1:-3", R"({"scade":1700000000000,"gruppo":"g","blob":"b","mio":false})"},
      {std::nullopt, 8, expired, "b", true, "allegato_a_tempo:0:8", std::nullopt},
      {std::nullopt, 9, std::nullopt, "b", true, "allegato_a_tempo:0:9", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(allegato_a_tempo_key(c.group.has_value(), c.riga), c.key);
    must(timed_attachment_put(s(), c.group, c.riga, c.a_tempo, c.blob, c.mio));
    EXPECT_EQ(raw(c.key), c.value) << c.key;
  }
  // An insertion that reuses a row id replaces the record.
  must(timed_attachment_put(s(), std::nullopt, 7, live, std::nullopt, false));
  // The earlier record's blob id is gone: the new record replaces the old one whole and is not
  // merged with it.
  EXPECT_EQ(raw("allegato_a_tempo:0:7"), R"({"scade":1700000000000,"mio":false})");
}

TEST(BlobIdOfRefs, AttachmentBeforeViewOnceReference) {
  protocol::AttachmentRef a;
  a.id = "a";
  protocol::AttachmentRef v;
  v.id = "v";
  EXPECT_EQ(blob_id_of_refs(a, v), "a");
  // The view-once reference counts just when there is no attachment.
  EXPECT_EQ(blob_id_of_refs(std::nullopt, v), "v");
  EXPECT_EQ(blob_id_of_refs(std::nullopt, std::nullopt), std::nullopt);
}

}  // namespace
}  // namespace qv::store
