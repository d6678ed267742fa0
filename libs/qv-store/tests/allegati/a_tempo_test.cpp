/*
 * Checks what happens when an attachment with a time limit expires. Storing such a message also
 * leaves a meta record under kAllegatoATempoPrefix, and the expiry pass works from those records.
 * It strips the attachment and body from the row, marks it as expired and queues the blob id. For
 * outgoing messages the blob id also goes on a second list, of removals.
 */
#include "qv/store/allegati/a_tempo.hpp"

#include <gtest/gtest.h>

#include "qv/store/allegati/orfani.hpp"
#include "qv/store/base/meta_json.hpp"
#include "qv/store/messaggi/messaggi.hpp"
#include "qv/store/messaggi/nuovi_messaggi.hpp"
#include "righe_di_prova.hpp"

namespace qv::store::test {
namespace {

constexpr std::uint64_t kNow = 1'700'000'000'000;
using Ids = std::vector<std::string>;

class ATempoTest : public OpenStoreTest {
 protected:
  std::int64_t timed(std::string blob, bool outgoing, std::uint64_t until) {
    NewMessage m;
    m.peer = address(kAnna);
    m.outgoing = outgoing;
    m.at_ms = kNow;
    m.state = outgoing ? "inviato" : "ricevuto";
    m.body = "guarda";
    // The uid is copied from blob before the next line moves the string away; swapping the two
    // would leave the uid unspecified.
    m.uid = blob;
    m.attachment = allegato(std::move(blob));
    m.attachment->scade_alle_ms = until;
    return must(store_message(s(), m, {}, kNow));
  }
  protocol::SealedMessage row(std::int64_t id) { return *must(message_load(s(), id)); }
};

TEST_F(ATempoTest, AnExpiredAttachmentLeavesItsMessageAndQueuesItsBlob) {
  const auto mio = timed("blob-mio", true, kNow + 1000);
  const auto suo = timed("blob-suo", false, kNow + 1000);
  const auto dopo = timed("blob-dopo", false, kNow + 5000);

  // The limit is inclusive: nothing expires at 999 ms, and both messages due at 1000 ms expire at
  // that instant, while the one due at 5000 stays.
  EXPECT_EQ(must(expire_timed_attachments(s(), kNow + 999)), 0U);
  EXPECT_EQ(must(expire_timed_attachments(s(), kNow + 1000)), 2U);
  for (const auto id : {mio, suo}) {
    const auto m = row(id);
    EXPECT_FALSE(m.attachment);
    EXPECT_EQ(m.body, "");
    ASSERT_TRUE(m.a_tempo);
    EXPECT_TRUE(m.a_tempo->scaduto);
  }
  EXPECT_TRUE(row(dopo).attachment);
  EXPECT_EQ(must(orphan_queue_read(s())), (Ids{"blob-mio", "blob-suo"}));
  // Only our own blob is ours to delete at the service.
  EXPECT_EQ(must(timed_removals_read(s())), Ids{"blob-mio"});
  // Records of expired attachments are removed, and this is what makes the second pass return 0.
  EXPECT_EQ(must(meta_keys_with_prefix(s(), kAllegatoATempoPrefix)), Ids{allegato_a_tempo_key(false, dopo)});

  // Expired once: a second pass finds nothing.
  EXPECT_EQ(must(expire_timed_attachments(s(), kNow + 2000)), 0U);
  EXPECT_EQ(must(timed_removals_read(s())), Ids{"blob-mio"});
}

TEST_F(ATempoTest, ARowThatNoLongerNamesTheBlobIsLeftAsItIs) {
  const auto id = timed("blob-vecchio", false, kNow + 1000);
  auto loaded = *must(a_vista_message_load(s(), id));
  // The row now names another blob, while the record written by timed() still names blob-vecchio.
  loaded.message.attachment = allegato("blob-nuovo");
  must(a_vista_message_reseal(s(), id, loaded.key.expose(), loaded.message));
  // An empty object has none of a record's data; the pass must clear it without failing.
  must(meta_put(s(), std::string(kAllegatoATempoPrefix) + "x", as_bytes("{}")));

  // The old blob is still queued, but the message keeps its new attachment and its text. Two
  // records are consumed, yet the count is 1.
  EXPECT_EQ(must(expire_timed_attachments(s(), kNow + 1000)), 1U);
  EXPECT_EQ(row(id).attachment->id, "blob-nuovo");
  EXPECT_EQ(row(id).body, "guarda");
  EXPECT_EQ(must(orphan_queue_read(s())), Ids{"blob-vecchio"});
  // The unreadable record went with it.
  EXPECT_TRUE(must(meta_keys_with_prefix(s(), kAllegatoATempoPrefix)).empty());
}

}  // namespace
}  // namespace qv::store::test
