/*
 * Checks which media files are removed as orphans, by two routes: a direct call with candidate
 * ids, and a pass over the queue kept in the store. A file stays when a group record, a pending
 * upload or a held id may still need it. The store lives in memory and the clock is virtual, so
 * the pacing of the queue is tested without waiting.
 */
#include "allegati/orfani.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/esecuzione/orologio_virtuale.hpp"
#include "qv/store/allegati/caricamenti.hpp"
#include "qv/store/allegati/orfani.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client {
namespace {

using Ids = std::vector<std::string>;

// Declaration order matters: the limiter is built on the clock, and media on the temporary folder.
struct Orfani : ::testing::Test {
  test::TemporaryFolder tmp;
  MediaStore media = media_store_new(tmp.path / "media");
  esecuzione::Custodito<store::Store> store{std::move(*store::store_open_in_memory(test::chiave_di_prova()))};
  Registro registro;
  esecuzione::OrologioVirtuale orologio;
  LimitatoreOrfani limitatore{orologio};

  void file(const std::string& id) { ASSERT_TRUE(write_media_file_atomic(media, id, Bytes{1})); }
  void gruppo(const std::string& id, const std::string& record) {
    // The lock is a temporary that ends with the statement, so it is released before a function
    // that takes the whole store runs.
    ASSERT_TRUE(store::group_put(*store.lock(), id, as_bytes(record), 1));
  }
  Ids coda() { return *store::orphan_queue_read(*store.lock()); }
};

TEST_F(Orfani, OnlyFilesThatNothingNamesAreRemovedInByteOrder) {
  for (const auto* id : {"zeta", "Alfa", "beta", "immagine", "illeggibile", "caricato", "in_corso"}) file(id);
  gruppo("g1", R"({"nome":"gita","image":{"id":"immagine","key":"00","plaintext_digest":")" + std::string(64, '0') +
                   R"(","size":1,"mime":"image/jpeg","filename":"a.jpg"}})");
  // An unreadable record may name the file: it keeps it.
  gruppo("g2", R"({"image":"illeggibile" oops)");
  ASSERT_TRUE(store::caricamento_begin(*store.lock(), "caricato", std::nullopt, 10));
  // Kept in a variable so that the hold on "in_corso" is still alive during the call below.
  auto guardia = hold_attachment_id(registro, "in_corso");
  const Ids ids{"zeta", "immagine", "assente", "beta", "illeggibile", "caricato", "in_corso", "Alfa", "zeta"};
  // "zeta" is given twice and reported once, "assente" has no file and is not reported. Byte order
  // puts capitals first: 'A' is 0x41, 'b' is 0x62.
  EXPECT_EQ(orphans_among(store, media, registro, ids), (Ids{"Alfa", "beta", "zeta"}));
  for (const auto* id : {"immagine", "illeggibile", "caricato", "in_corso"}) EXPECT_TRUE(media_file_exists(media, id)) << id;
  for (const auto* id : {"zeta", "Alfa", "beta"}) EXPECT_FALSE(media_file_exists(media, id)) << id;
}

TEST_F(Orfani, QueuePassesArePacedByTheBucket) {
  // The clock stands still through nine passes: eight are let through, o0 to o7, and the ninth
  // leaves both its file and its queue entry.
  for (int i = 0; i < 9; ++i) {
    const std::string id = "o" + std::to_string(i);
    file(id);
    ASSERT_TRUE(store::orphan_queue_add(*store.lock(), Ids{id}));
    check_orphan_queue(store, media, registro, limitatore);
  }
  for (int i = 0; i < 8; ++i) EXPECT_FALSE(media_file_exists(media, "o" + std::to_string(i)));
  EXPECT_TRUE(media_file_exists(media, "o8"));
  EXPECT_EQ(coda(), Ids{"o8"});
  // Ten seconds are enough for one more pass.
  orologio.avanza(std::chrono::seconds(10));
  check_orphan_queue(store, media, registro, limitatore);
  EXPECT_FALSE(media_file_exists(media, "o8"));
  EXPECT_TRUE(coda().empty());
}

TEST_F(Orfani, KeptAndAbsentIdsStillLeaveTheQueue) {
  file("caricato");
  ASSERT_TRUE(store::caricamento_begin(*store.lock(), "caricato", std::nullopt, 10));
  // A kept id, a missing file and a duplicate: none may stay queued, or later passes would meet it
  // again.
  ASSERT_TRUE(store::orphan_queue_add(*store.lock(), Ids{"caricato", "assente", "assente"}));
  check_orphan_queue(store, media, registro, limitatore);
  EXPECT_TRUE(media_file_exists(media, "caricato"));
  EXPECT_TRUE(coda().empty());
}

TEST_F(Orfani, WithoutAFolderNothingIsReportedAndTheQueueEmpties) {
  MediaStore senza = media_store_new(std::nullopt);
  ASSERT_TRUE(store::orphan_queue_add(*store.lock(), Ids{"a"}));
  check_orphan_queue(store, senza, registro, limitatore);
  EXPECT_TRUE(coda().empty());
  EXPECT_TRUE(orphans_among(store, senza, registro, Ids{"a"}).empty());
}

}  // namespace
}  // namespace qv::client
