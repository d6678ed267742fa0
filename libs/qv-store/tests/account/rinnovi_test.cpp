/*
 * Checks the records kept about prekey renewals and the pruning that rests on them. The tests put
 * prekey secrets and attempt or publication records into an in-memory store, or write a raw meta
 * value by hand, then look at the stored list text and at which secrets are left. A list entry
 * reads as signed id, KEM id and time in milliseconds, joined by colons, with commas between
 * entries. Pruning takes the current time as an argument, so a case can sit one millisecond on
 * either side of a limit.
 */
#include <gtest/gtest.h>

#include "magazzino_di_prova.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/account/rinnovi.hpp"

namespace qv::store {
namespace {

using test::bytes_of;
using test::must;
using test::query_i64;

constexpr std::uint64_t kDay = 86'400'000;

class RenewalTest : public ::testing::Test {
 protected:
  // The key must already be in meta, because the optional is dereferenced unchecked; call this
  // after a write.
  std::string stored(std::string_view key) { return std::string(as_text(bytes_of(*must(meta_get(store, key))))); }
  bool has(PrekeyKind kind, std::uint32_t id) { return must(prekey_secret_get(store, kind, id)).has_value(); }
  void put(PrekeyKind kind, std::uint32_t id) { must(prekey_secret_put(store, kind, id, to_bytes("s"))); }
  // GoogleTest builds a new fixture for each test, so no ids or records carry over from one test
  // to the next.
  Store store = must(store_open_in_memory(test::root_key(1)));
};

TEST_F(RenewalTest, ListsSkipItemsThatDoNotRead) {
  // An item with fewer than three numbers is dropped: x, 4:5 and 1:2: vanish. A fourth field is
  // ignored, so 6:7:8:9 reads as 6, 7, 8. A plus sign is accepted, which makes the last item a
  // second 1, 2, 3, and duplicates are kept.
  must(meta_put(store, kRinnoviTentati, to_bytes("1:2:3,x,4:5,6:7:8:9,1:2:,+1:+2:+3")));
  EXPECT_EQ(must(renewal_list_read(store, kRinnoviTentati)),
            (std::vector<RenewalEntry>{{1, 2, 3}, {6, 7, 8}, {1, 2, 3}}));
  // The byte 0xFF is never valid UTF-8; the whole value then reads as an empty list, not as an
  // error.
  must(meta_put(store, kRinnoviTentati, to_bytes("\xff")));
  EXPECT_TRUE(must(renewal_list_read(store, kRinnoviTentati)).empty());
  // Writing an empty list leaves the key in place with an empty value, which is why stored() may
  // dereference it.
  must(renewal_list_write(store, kRinnoviTentati, {}));
  EXPECT_EQ(stored(kRinnoviTentati), "");
}

TEST_F(RenewalTest, AttemptsKeepTheOldestAndTheLastFour) {
  constexpr std::uint32_t K = kPrimoRinnovoId;
  for (std::uint32_t s = 10; s <= 15; ++s) {
    put(PrekeyKind::Signed, s);
    put(PrekeyKind::Kem, K + s);
  }
  // Four attempts fit without loss, so the first one still has its secret.
  for (std::uint32_t s = 10; s <= 13; ++s) must(renewal_attempt_record(store, s, K + s, s));
  EXPECT_EQ(must(renewal_list_read(store, kRinnoviTentati)).size(), 4u);
  EXPECT_TRUE(has(PrekeyKind::Signed, 10));

  // The fifth attempt takes both secrets of 10 while its record stays at the head of the list.
  // Record and secrets therefore have different lifetimes.
  must(renewal_attempt_record(store, 14, K + 14, 14));
  EXPECT_EQ(stored(kRinnoviTentati),
            "10:2147483658:10,11:2147483659:11,12:2147483660:12,13:2147483661:13,14:2147483662:14");
  EXPECT_FALSE(has(PrekeyKind::Signed, 10));
  EXPECT_FALSE(has(PrekeyKind::Kem, K + 10));

  // The sixth attempt pushes out 11, the second entry, because the head is kept: the list becomes
  // 10 and then 12 to 15. 12 is still among the last four and keeps its secret.
  must(renewal_attempt_record(store, 15, K + 15, 15));
  EXPECT_EQ(stored(kRinnoviTentati),
            "10:2147483658:10,12:2147483660:12,13:2147483661:13,14:2147483662:14,15:2147483663:15");
  EXPECT_FALSE(has(PrekeyKind::Signed, 11));
  EXPECT_TRUE(has(PrekeyKind::Signed, 12));
}

// A record that names an id of the one-time space never takes that KEM secret with it.
TEST_F(RenewalTest, ForgottenAttemptsLeaveOneTimeKemSecrets) {
  // The KEM ids 110 to 114 lie below kPrimoRinnovoId, unlike the K + s ids of the test above. The
  // fifth record drops signed secret 10 but must spare KEM 110.
  for (std::uint32_t s = 10; s <= 14; ++s) {
    put(PrekeyKind::Signed, s);
    put(PrekeyKind::Kem, s + 100);
    must(renewal_attempt_record(store, s, s + 100, s));
  }
  EXPECT_FALSE(has(PrekeyKind::Signed, 10));
  EXPECT_TRUE(has(PrekeyKind::Kem, 110));
}

TEST_F(RenewalTest, PublishingRemovesEveryAttemptOfThatSignedId) {
  must(renewal_attempt_record(store, 7, 70, 1));
  must(renewal_attempt_record(store, 7, 71, 2));
  must(renewal_attempt_record(store, 8, 80, 3));
  // Matching is by signed id alone: the attempt with KEM id 70 goes too, although 71 is the one
  // published.
  must(renewal_published_record(store, 7, 71, 5));
  EXPECT_EQ(stored(kRinnoviTentati), "8:80:3");
  EXPECT_EQ(stored(kRinnoviPubblicati), "7:71:5");
}

TEST_F(RenewalTest, HandshakeMarkersAreClearedPerSignedPrekey) {
  auto digest = to_bytes(std::string(64, 'e'));
  must(handshake_accepted_put(store, 7, digest));
  // 70 begins with the digit of 7, so clearing by a bare text prefix would wrongly take this
  // marker as well.
  must(handshake_accepted_put(store, 70, digest));
  EXPECT_TRUE(must(handshake_accepted_exists(store, 7, digest)));
  EXPECT_FALSE(must(handshake_accepted_exists(store, 7, to_bytes("altro"))));
  must(handshake_accepted_clear(store, 7));
  EXPECT_FALSE(must(handshake_accepted_exists(store, 7, digest)));
  EXPECT_TRUE(must(handshake_accepted_exists(store, 70, digest)));
}

TEST_F(RenewalTest, ASingleSignedPrekeyIsNeverPruned) {
  put(PrekeyKind::Signed, 1);
  // The largest 64-bit time puts any age limit in the past, so what keeps the prekey is the lack
  // of a successor.
  EXPECT_EQ(must(prekeys_prune(store, ~std::uint64_t{0})), 0u);
  EXPECT_TRUE(has(PrekeyKind::Signed, 1));
}

TEST_F(RenewalTest, ASupersededSignedPrekeyGoes35DaysAfterItsSuccessor) {
  constexpr std::uint64_t T = 100 * kDay;
  struct Case {
    bool published;
    std::uint64_t now;
    bool deleted;
  };
  // A published successor retires the old prekey after 35 days, 35 * 86,400,000 = 3,024,000,000
  // ms; one merely attempted takes 49 days, 4,233,600,000 ms. Both limits are inclusive, and one
  // millisecond less deletes nothing.
  const Case cases[] = {
      {true, T + 3'024'000'000, true},
      {true, T + 3'023'999'999, false},
      {false, T + 4'233'600'000, true},
      {false, T + 4'233'599'999, false},
  };
  for (const auto& c : cases) {
    Store s = must(store_open_in_memory(test::root_key(1)));
    must(prekey_secret_put(s, PrekeyKind::Signed, 1, to_bytes("a")));
    must(prekey_secret_put(s, PrekeyKind::Signed, 2147483648u, to_bytes("b")));
    auto digest = to_bytes("d");
    must(handshake_accepted_put(s, 1, digest));
    if (c.published) must(renewal_published_record(s, 2147483648u, 2147483649u, T));
    else must(renewal_attempt_record(s, 2147483648u, 2147483649u, T));
    // The returned count covers the prekey alone: its handshake marker is removed along with it
    // but does not raise the count to 2.
    EXPECT_EQ(must(prekeys_prune(s, c.now)), c.deleted ? 1u : 0u) << c.published << " " << c.now;
    EXPECT_EQ(must(prekey_secret_get(s, PrekeyKind::Signed, 1)).has_value(), !c.deleted);
    EXPECT_EQ(must(handshake_accepted_exists(s, 1, digest)), !c.deleted);
    EXPECT_TRUE(must(prekey_secret_get(s, PrekeyKind::Signed, 2147483648u)));
  }
}

TEST_F(RenewalTest, ASuccessorPublishedWithinTheHourDoesNotCount) {
  put(PrekeyKind::Signed, 2147483648u);
  put(PrekeyKind::Signed, 2147483649u);
  must(renewal_published_record(store, 2147483648u, 1, 1000));
  // The second publication comes 3,599,999 ms after the first, one millisecond short of an hour.
  // It does not count as a successor, so even day 1000 prunes nothing.
  must(renewal_published_record(store, 2147483649u, 2, 1000 + 3'599'999));
  EXPECT_EQ(must(prekeys_prune(store, 1000 * kDay)), 0u);
  EXPECT_TRUE(has(PrekeyKind::Signed, 2147483648u));
}

TEST_F(RenewalTest, LastResortKemPruning) {
  constexpr std::uint64_t T = 10 * kDay;
  // The highest 32-bit id is pruned here without having been added to the last-resort list, once a
  // renewed KEM prekey has been published for 35 days.
  put(PrekeyKind::Kem, 4294967295u);
  put(PrekeyKind::Kem, 5);            // listed as last resort, yet below the renewal ids
  put(PrekeyKind::Kem, 2147483650u);  // the renewed last resort
  must(ultime_istanze_add(store, 5));
  must(id_last_resort_put(store, 2147483650u));
  must(renewal_published_record(store, 2147483648u, 2147483650u, T));
  EXPECT_EQ(must(prekeys_prune(store, T + 3'023'999'999)), 0u);
  EXPECT_EQ(must(prekeys_prune(store, T + 3'024'000'000)), 1u);
  EXPECT_FALSE(has(PrekeyKind::Kem, 4294967295u));
  EXPECT_TRUE(has(PrekeyKind::Kem, 5));
  EXPECT_TRUE(has(PrekeyKind::Kem, 2147483650u));
}

TEST_F(RenewalTest, TheNewestPublishedEntrySurvivesTrimming) {
  constexpr std::uint64_t T = 10 * kDay;
  put(PrekeyKind::Signed, 1);
  put(PrekeyKind::Signed, 2147483650u);
  // The newest entry's secrets are gone; the oldest one's too, and it is not the newest.
  must(meta_put(store, kRinnoviPubblicati,
                as_bytes(fmt::format("5:6:1,2147483650:9:{},2147483649:8:{}", T - kDay, T))));
  EXPECT_EQ(must(prekeys_prune(store, T + 35 * kDay)), 1u);
  EXPECT_FALSE(has(PrekeyKind::Signed, 1));
  // Entry 5 is trimmed because it has no secret and is not the newest. 2147483650 stays because
  // its signed secret exists, and 2147483649 because its time T is the latest, although its id is
  // lower and its secret is missing.
  EXPECT_EQ(stored(kRinnoviPubblicati), fmt::format("2147483650:9:{},2147483649:8:{}", T - kDay, T));
  EXPECT_EQ(query_i64(store.connection(), "SELECT COUNT(*) FROM store_maintenance"), 1);
}

TEST_F(RenewalTest, SmallMetaValues) {
  EXPECT_EQ(must(prekey_rinnovate_get(store)), 0u);
  // The counter is eight bytes, most significant first, so 01 00 at the end is 256. A missing
  // value or one of seven bytes reads as 0 instead of failing.
  must(meta_put(store, "prekey_rinnovate", Bytes{0, 0, 0, 0, 0, 0, 1, 0}));
  EXPECT_EQ(must(prekey_rinnovate_get(store)), 256u);
  must(meta_put(store, "prekey_rinnovate", Bytes(7, 1)));
  EXPECT_EQ(must(prekey_rinnovate_get(store)), 0u);
  EXPECT_FALSE(must(corredo_da_ripubblicare_present(store)));
  must(meta_put(store, "corredo_da_ripubblicare", to_bytes("1")));
  EXPECT_TRUE(must(corredo_da_ripubblicare_present(store)));
  EXPECT_FALSE(must(corredo_rifatto_present(store)));
  must(meta_put(store, "corredo_rifatto_24_settembre", to_bytes("1")));
  EXPECT_TRUE(must(corredo_rifatto_present(store)));
}

}  // namespace
}  // namespace qv::store
