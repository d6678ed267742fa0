// This device's leaf key renewed through the transitions when its time has come, against the
// test service, on a clock the test sets.
#include "gruppi/rinnovo.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_dei_gruppi.hpp"

namespace qv::client::test {
namespace {

constexpr std::uint64_t kGiornoMs = 86'400'000;

struct RinnovoDellaChiave : OperazioniDiGruppo {
  void rinnova(const std::string& group_id) {
    s.corri([](Engine& engine, std::string id) -> boost::asio::awaitable<void> {
      auto held = co_await engine.gruppi.group_ops_lock.prendi();
      co_await gruppi::renew_group_key(engine, std::move(id));
    }(engine(), group_id));
  }
  std::optional<std::uint64_t> prossimo(const std::string& group_id) {
    return gruppi::load_group_info_locked(engine(), group_id)->prossimo_rinnovo_ms;
  }
  void fissa(const std::string& group_id, std::optional<std::uint64_t> quando) {
    auto info = *gruppi::load_group_info_locked(engine(), group_id);
    info.prossimo_rinnovo_ms = quando;
    ASSERT_TRUE(gruppi::save_group_info_locked(engine(), info));
  }
};

TEST_F(RinnovoDellaChiave, ADueRenewalMovesEveryDeviceToTheNextEpoch) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const auto epoca = epoca_qui(group_id);

  fissa(group_id, std::nullopt);
  rinnova(group_id);
  const auto primo = prossimo(group_id);
  ASSERT_TRUE(primo);
  EXPECT_LT(*primo, orologio->ms + kGiornoMs);
  EXPECT_EQ(epoca_qui(group_id), epoca);

  orologio->ms = *primo - 1;
  rinnova(group_id);
  EXPECT_EQ(epoca_qui(group_id), epoca);

  orologio->ms = *primo;
  const auto prima = ricevute(0);
  rinnova(group_id);
  EXPECT_EQ(epoca_qui(group_id), epoca + 1);
  EXPECT_EQ(ricevute(0), prima + 1);
  auto t = ultima_transizione();
  ASSERT_TRUE(t);
  EXPECT_TRUE(std::holds_alternative<protocol::dopo_locale::Rinnovo>(t->dopo_locale));
  ASSERT_TRUE(segue(0, t->commit));
  EXPECT_EQ(gruppi_di_bruno.at(0).group.epoch(), epoca + 1);
  // The next one was set when the change landed.
  EXPECT_GT(*prossimo(group_id), orologio->ms);
}

TEST_F(RinnovoDellaChiave, WhatCannotBeDoneNowIsSetForLater) {
  const auto group_id = gruppo_nuovo();
  entra_bruno(group_id, {0});
  const auto epoca = epoca_qui(group_id);

  fissa(group_id, orologio->ms);
  chiedi("/prova/imponi?prefisso=/v1/groups/epoch&volte=5&stato=500");
  rinnova(group_id);
  chiedi("/prova/azzera");
  const auto dopo_il_rifiuto = *prossimo(group_id);
  EXPECT_GE(dopo_il_rifiuto, orologio->ms + gruppi::kRinvioDelRinnovoMs);
  EXPECT_LT(dopo_il_rifiuto, orologio->ms + 2 * gruppi::kRinvioDelRinnovoMs);
  EXPECT_EQ(epoca_qui(group_id), epoca);

  // The change stays recorded, and the next attempt lands it first; then a commit too large for
  // the service is not made, and the next attempt is one interval later.
  orologio->ms = dopo_il_rifiuto;
  engine().gruppi.delivery_limit = 100;
  rinnova(group_id);
  EXPECT_EQ(epoca_qui(group_id), epoca + 1);
  EXPECT_EQ(*prossimo(group_id), orologio->ms + kGiornoMs);

  // A group waiting for its re-entry to be confirmed is left alone.
  auto info = *gruppi::load_group_info_locked(engine(), group_id);
  info.rientro_da_confermare = true;
  info.prossimo_rinnovo_ms.reset();
  ASSERT_TRUE(gruppi::save_group_info_locked(engine(), info));
  rinnova(group_id);
  EXPECT_FALSE(prossimo(group_id));
}

}  // namespace
}  // namespace qv::client::test
