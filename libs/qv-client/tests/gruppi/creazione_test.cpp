// A new group against the test service, which takes its delivery token; when anything after
// the group is made fails, nothing of it stays in the participant's stored state.
#include "qv/client/gruppi/creazione.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "mls/prova_mls.hpp"
#include "prova_operazioni.hpp"
#include "prova_stato_mls.hpp"
#include "qv/client/gruppi/mls/diritti.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/mls/storage.hpp"

namespace qv::client::test {
namespace {

namespace mls = gruppi::mls;

// The records as the group store keeps them: one per group made, or a refusal.
class RecordDiProva final : public RecordDeiGruppi {
 public:
  std::expected<protocol::GroupInfo, ClientError> record_new_group(const mls::GroupHandle& group,
                                                                   std::string_view name) override {
    if (refuse) {
      return std::unexpected(errore<Codice::magazzino>(store::StoreError(store::StoreError::Kind::Io)));
    }
    protocol::GroupInfo out;
    out.id = to_hex(mls::group_mls_id(group));
    out.name = std::string(name);
    out.members = mls::group_members(group);
    out.aggiungono_solo_amministratori = mls::regole_of_group(group);
    made.push_back(out);
    return out;
  }

  bool refuse = false;
  std::vector<protocol::GroupInfo> made;
};

struct Creazione : OperazioniDiGruppo {
  std::expected<protocol::GroupInfo, ClientError> create(bool solo_amministratori) {
    return s.corri(create_group(engine(), stato, records, "gita", solo_amministratori));
  }
  // Whether the stored participant holds the group.
  bool stored(const std::string& id) {
    auto p = stato.stored();
    auto group = mls::mls_group_load(*p, *from_hex(id));
    return group && group->has_value();
  }
  // The groups of which the stored participant holds anything.
  std::set<Bytes> groups_stored() {
    std::set<Bytes> out;
    for (const auto& [key, value] : stato.stored()->storage().entries()) {
      if (auto id = qv::mls::group_id_of_key(key)) out.insert(*id);
    }
    return out;
  }

  std::unique_ptr<mls::Participant> participant = mls::prova::participant("ada", ada.indirizzo);
  StatoMlsDiProva stato{*participant};
  RecordDiProva records;
};

TEST_F(Creazione, TheGroupHasUsAloneAndItsRuleOnlyWhenAsked) {
  for (const bool solo : {false, true}) {
    auto info = create(solo);
    ASSERT_TRUE(info) << error_text(info.error());
    EXPECT_EQ(info->name, "gita");
    ASSERT_EQ(info->members.size(), 1u);
    EXPECT_EQ(info->members[0], participant->identity());
    EXPECT_EQ(info->aggiungono_solo_amministratori, solo);
    EXPECT_TRUE(stored(info->id));
    auto p = stato.stored();
    auto loaded = mls::mls_group_load(*p, *from_hex(info->id));
    ASSERT_TRUE(loaded && *loaded);
    const auto& group = **loaded;
    EXPECT_EQ(mls::group_admins(group), std::vector<std::string>{"ada"});
    EXPECT_EQ(mls::regole_extension(group), solo);
  }
  const auto viste = s.servizio.stato().controlli().viste();
  EXPECT_EQ(std::ranges::count(viste, std::string("POST /v1/groups/token")), 2);
}

TEST_F(Creazione, AFailureAfterTheGroupIsMadeLeavesNothingOfIt) {
  ASSERT_TRUE(create(false));
  const auto before = groups_stored();
  ASSERT_EQ(before.size(), 1u);
  s.servizio.stato().controlli().imponi({"/v1/groups/token", 403, "vietato", "vietato", 1});
  auto refused = create(false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().codice(), Codice::server);
  EXPECT_EQ(groups_stored(), before);

  records.refuse = true;
  auto unrecorded = create(false);
  ASSERT_FALSE(unrecorded);
  EXPECT_EQ(unrecorded.error().codice(), Codice::magazzino);
  EXPECT_EQ(groups_stored(), before);
  EXPECT_EQ(records.made.size(), 1u);
}

}  // namespace
}  // namespace qv::client::test
