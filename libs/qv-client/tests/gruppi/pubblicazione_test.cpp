// This device's group KeyPackages published at the test service, which checks the account's
// signature over the batch and answers how many the device still has there.
#include "gruppi/pubblicazione.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "prova_operazioni.hpp"
#include "gruppi/mls/pacchetti.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// Publishes key packages through the engine and compares three views of the result: the count the
// service answers, the count it holds for ada's second device, and the lists in the saved MLS
// state. The mark is a meta row, foglie_da_rifare, whose presence alone matters; publishing reads
// it to decide how many packages to make and clears it after success. The saved participant is
// read afresh at each look, so a test sees what was stored rather than an object still in memory.
struct Pubblicazione : OperazioniDiGruppo {
  void mark() {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::meta_put(*store, "foglie_da_rifare", as_bytes("1")));
  }
  bool marked() {
    auto store = engine().store.lock();
    return store::meta_get(*store, "foglie_da_rifare")->has_value();
  }

  std::expected<std::uint64_t, ClientError> publish(std::size_t n) {
    return s.corri(publish_key_packages(engine(), n));
  }
  std::size_t held() { return s.servizio.stato().pacchetti_di_gruppo_tenuti(ada.indirizzo, ada.dispositivi[1].id); }
  std::unique_ptr<gruppi::MlsParticipant> stored() { return gruppi::test::partecipante_salvato(engine()); }
  // The lambda returns the list by value, so the copy outlives the temporary participant it was
  // read from.
  std::vector<std::string> listed() {
    return stored()->participant().with_pubblicate([](const auto& l) { return l; });
  }
  std::vector<protocol::Ripiego> fallbacks() {
    return stored()->participant().with_ripiego([](const auto& l) { return l; });
  }
};

// The mark raises an ask of 20 to 100. The later fetch takes one ordinary package, 100 down to 99,
// and leaves the last resort out of that count.
TEST_F(Pubblicazione, LeavesToRedoMakeAHundredAndANewLastResortThenTheMarkGoes) {
  mark();
  auto remaining = publish(20);
  ASSERT_TRUE(remaining) << error_text(remaining.error());
  EXPECT_EQ(*remaining, 100u);
  EXPECT_EQ(held(), 100u);
  EXPECT_EQ(listed().size(), 100u);
  EXPECT_FALSE(marked());
  const auto f = fallbacks();
  ASSERT_EQ(f.size(), 1u);
  EXPECT_TRUE(f.back().pubblicata);

  auto served = s.corri(trasporto::fetch_key_packages_by_username(*s.client, "ada", std::nullopt));
  ASSERT_TRUE(served) << served.error().text();
  EXPECT_EQ(served->key_packages.size(), 1u);
  EXPECT_EQ(held(), 99u);
}

// A hundred is a floor, not a cap: 150 stays 150 with the mark. The first call removed the mark,
// so the second adds just its 3, giving 153.
TEST_F(Pubblicazione, ALargerAskIsKeptWithTheMarkAndWithoutItNoLastResortIsForced) {
  mark();
  ASSERT_TRUE(publish(150));
  EXPECT_EQ(held(), 150u);
  ASSERT_TRUE(publish(3));
  EXPECT_EQ(held(), 153u);
  // The last resort made with the mark stands: none new without it.
  EXPECT_EQ(fallbacks().size(), 1u);
}

TEST_F(Pubblicazione, AnEmptyBatchIsSignedOverACountOfZero) {
  const Bytes proof = protocol::publish_keypackages_transcript(ada.indirizzo, 0);
  const std::string address = protocol::address_to_text(ada.indirizzo);
  Bytes expected(std::string_view("morvane/v1/publish-keypackages").begin(),
                 std::string_view("morvane/v1/publish-keypackages").end());
  expected.push_back(0);
  expected.insert(expected.end(), address.begin(), address.end());
  // The count closes the transcript as eight bytes, all zero here, after the label, a zero byte
  // and the address text.
  expected.resize(expected.size() + 8, 0);
  EXPECT_EQ(proof, expected);
  auto remaining = publish(0);
  ASSERT_TRUE(remaining) << error_text(remaining.error());
  EXPECT_EQ(*remaining, 0u);
}

TEST_F(Pubblicazione, OnlyTheNewestRemainingPlusAHundredKeepTheirKeys) {
  {
    auto participant = stored();
    for (int i = 0; i < 115; ++i) ASSERT_TRUE(mls::new_key_package_message(participant->participant()));
    // Publishing works from the saved state, so the 115 packages must be stored before it runs.
    ASSERT_TRUE(gruppi::save_mls_state_or_conflict(engine(), *participant));
  }
  const auto before = listed();
  ASSERT_EQ(before.size(), 115u);
  auto remaining = publish(5);
  ASSERT_TRUE(remaining);
  EXPECT_EQ(*remaining, 5u);
  const auto after = listed();
  ASSERT_EQ(after.size(), 105u);
  // 115 local packages plus 5 published make 120. The service still has 5, so 105 are kept and the
  // oldest 15 go: the new front is the one that was at index 15.
  EXPECT_EQ(after.front(), before[15]);
}

TEST_F(Pubblicazione, ARefusedBatchLeavesTheMarkAndItsKeyPackagesSaved) {
  mark();
  // A device of another account: the service does not take its batch.
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::device_id_put(*store, Uuid::random()));
  }
  auto remaining = publish(1);
  ASSERT_FALSE(remaining);
  EXPECT_TRUE(marked());
  // The hundred were saved before the service refused them, so their keys are not lost, and the
  // surviving mark asks for the work again.
  EXPECT_EQ(listed().size(), 100u);
  EXPECT_EQ(held(), 0u);
}

}  // namespace
}  // namespace qv::client::test
