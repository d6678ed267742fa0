// The no-screenshots rule changed by a commit through the transitions: every member moves to the
// new epoch and the record shows the rule.
#include "qv/client/gruppi.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/diritti.hpp"
#include "gruppi/scheda_del_gruppo.hpp"

namespace qv::client::test {
namespace {

struct NienteSchermate : OperazioniDiGruppo {};

TEST_F(NienteSchermate, TheRuleHoldsForEveryoneFromTheCommitsEpoch) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  auto info = *gruppi::load_group_info_locked(engine(), group_id);
  // Set by hand so that the first command has something to clear; the flag must then stay down
  // through the later rounds.
  info.schermate_tenute = true;
  ASSERT_TRUE(gruppi::save_group_info_locked(engine(), info));
  // The repeated true shows that setting a rule already in force still makes a commit and moves
  // the epoch by one.
  for (const bool attivo : {true, true, false}) {
    SCOPED_TRACE(attivo);
    const auto epoca = epoca_qui(group_id);
    auto set = s.corri(gruppi::set_group_niente_schermate_command(engine(), group_id, attivo));
    ASSERT_TRUE(set) << error_text(set.error());
    EXPECT_EQ(set->niente_schermate, attivo);
    EXPECT_EQ(epoca_qui(group_id), epoca + 1);
    EXPECT_FALSE(gruppi::load_group_info_locked(engine(), group_id)->schermate_tenute);
    // Bruno has to take in this round's commit before the next one is made, since MLS commits
    // apply in epoch order.
    ASSERT_TRUE(segue(0, ultima_transizione()->commit));
    EXPECT_EQ(gruppi::mls::group_niente_schermate(gruppi_di_bruno.at(0)), attivo);
  }
  // No group has this id, so the command must come back with an error and not create one.
  auto unknown = s.corri(gruppi::set_group_niente_schermate_command(engine(), "ab", true));
  ASSERT_FALSE(unknown);
  EXPECT_EQ(error_text(unknown.error()), "errore di gruppo: gruppo sconosciuto");
}

}  // namespace
}  // namespace qv::client::test
