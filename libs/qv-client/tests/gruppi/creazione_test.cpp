// A new group against the test service, which takes its delivery token; when anything after
// the group is made fails, nothing of it stays in the participant's stored state.
#include "gruppi/creazione.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "prova_gruppi.hpp"
#include "prova_operazioni.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/storage.hpp"
#include "qv/store/gruppi/gruppi.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// A day in milliseconds, 86,400,000, the unit of the test clock it is added to.
constexpr std::uint64_t kGiornoMs = 24ull * 3600 * 1000;

// Creation is checked from two sides: groups_stored looks at what the saved MLS participant holds,
// and records counts the group rows in the store. A failed creation has to leave both as they
// were.
struct Creazione : OperazioniDiGruppo {
  std::expected<protocol::GroupInfo, ClientError> create(bool solo_amministratori) {
    return s.corri(create_group(engine(), "gita", solo_amministratori));
  }
  // The participant is read back from what the engine saved, and the caller owns it. References
  // into it, such as its identity, last only as long as the returned pointer is kept.
  std::unique_ptr<gruppi::MlsParticipant> stored() { return gruppi::test::partecipante_salvato(engine()); }
  // The groups of which the stored participant holds anything.
  std::set<Bytes> groups_stored() {
    std::set<Bytes> out;
    for (const auto& [key, value] : stored()->participant().storage().entries()) {
      // Keys that belong to no group yield no id and are skipped. One group has its id in several
      // keys, and the set reduces them to one.
      if (auto id = qv::mls::group_id_of_key(key)) out.insert(*id);
    }
    return out;
  }
  std::size_t records() {
    auto store = engine().store.lock();
    return store::groups_by_update(*store)->size();
  }
};

TEST_F(Creazione, TheGroupHasUsAloneAndItsRuleOnlyWhenAsked) {
  for (const bool solo : {false, true}) {
    auto info = create(solo);
    ASSERT_TRUE(info) << error_text(info.error());
    EXPECT_EQ(info->name, "gita");
    auto p = stored();
    const auto& us = p->participant().identity();
    ASSERT_EQ(info->members.size(), 1u);
    EXPECT_EQ(info->members[0], us);
    EXPECT_EQ(info->aggiungono_solo_amministratori, solo);
    // The result has two layers: a failed load, and a load that finds no group. Both are ruled out
    // before the double dereference.
    auto loaded = mls::mls_group_load(p->participant(), *from_hex(info->id));
    ASSERT_TRUE(loaded && *loaded);
    const auto& group = **loaded;
    EXPECT_EQ(mls::group_admins(group), std::vector<std::string>{us.label});
    EXPECT_EQ(mls::regole_extension(group), solo);
  }
  // The loop made two groups, one without and one with the rule, and each creation asks for its
  // token once.
  const auto viste = s.servizio.stato().controlli().viste();
  EXPECT_EQ(std::ranges::count(viste, std::string("POST /v1/groups/token")), 2);
}

TEST_F(Creazione, TheRecordHoldsTheWholeHistoryAndTheFirstRenewalIsADayAway) {
  // Taken before the creation, so the lower bound below holds even if the clock moves on
  // meanwhile.
  const std::uint64_t now = orologio->ms;
  auto info = create(false);
  ASSERT_TRUE(info) << error_text(info.error());
  auto record = gruppi::load_group_info_locked(engine(), info->id);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "gita");
  EXPECT_EQ(record->memoria_dal_ms, 0u);
  EXPECT_EQ(record->dentro_dal_ms, 0u);
  ASSERT_TRUE(record->prossimo_rinnovo_ms);
  EXPECT_GE(*record->prossimo_rinnovo_ms, now + kGiornoMs);
  // The renewal may fall up to six hours past the day, with the end excluded. With a clock at 0 it
  // lies from 86,400,000 to 107,999,999.
  EXPECT_LT(*record->prossimo_rinnovo_ms, now + kGiornoMs + 6 * 3600 * 1000);
}

TEST_F(Creazione, ARefusedTokenLeavesNothingOfTheGroup) {
  // A first group that succeeds makes the later comparison meaningful: the failure must remove the
  // new group and leave this one alone.
  ASSERT_TRUE(create(false));
  const auto before = groups_stored();
  ASSERT_EQ(before.size(), 1u);
  s.servizio.stato().controlli().imponi({"/v1/groups/token", 403, "vietato", "vietato", 1});
  auto refused = create(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().codice(), Codice::server);
  EXPECT_EQ(groups_stored(), before);
  EXPECT_EQ(records(), 1u);
}

}  // namespace
}  // namespace qv::client::test
