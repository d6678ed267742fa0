// A group that came as an invitation, refused: nothing of it stays here.
#include "qv/client/gruppi/rifiuto.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/client/gruppi/stato_mls.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::client::test {
namespace {

struct Rifiuto : OperazioniDiGruppo {
  bool rifiuta(const std::string& group_id) {
    auto refused = s.corri(gruppi::refuse_group_request(engine(), group_id));
    EXPECT_TRUE(refused) << error_text(refused.error());
    return refused && *refused;
  }
};

TEST_F(Rifiuto, OnlyAPendingInvitationIsForgotten) {
  const auto group_id = gruppo_nuovo();
  EXPECT_FALSE(rifiuta(group_id));
  EXPECT_TRUE(gruppi::is_populated(*gruppi::load_group_info_locked(engine(), group_id)));
  EXPECT_EQ(epoca_qui(group_id), 0u);

  auto info = *gruppi::load_group_info_locked(engine(), group_id);
  info.richiesta_da = protocol::address_to_text(bruno.indirizzo);
  ASSERT_TRUE(gruppi::save_group_info_locked(engine(), info));
  EXPECT_TRUE(rifiuta(group_id));
  EXPECT_FALSE(gruppi::is_populated(*gruppi::load_group_info_locked(engine(), group_id)));
  auto participant = gruppi::participant_state_open(engine());
  EXPECT_FALSE(*gruppi::mls::mls_group_load((*participant)->participant(), *from_hex(group_id)));
  EXPECT_FALSE(rifiuta(group_id));
}

}  // namespace
}  // namespace qv::client::test
