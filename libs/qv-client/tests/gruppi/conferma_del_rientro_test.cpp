#include "qv/client/gruppi/conferma_del_rientro.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/gruppi/mls/cifratura.hpp"
#include "qv/client/gruppi/mls/commit.hpp"
#include "qv/client/gruppi/scheda_del_gruppo.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/gruppi/transizioni.hpp"

namespace qv::client::gruppi::test {
namespace {

using Conferma = ProcessiSulloStessoMagazzino;

TEST_F(Conferma, AnAcceptedConfirmationLandsAndTellsTheInterface) {
  for (const bool rifiutata : {false, true}) {
    SCOPED_TRACE(rifiutata ? "rifiutata" : "accettata");
    auto p = processo();
    const auto g = gruppo_nuovo(*p, rifiutata ? "r" : "a");
    {
      auto group = load_group_info_locked(p->engine(), g);
      group->rientro_da_confermare = true;
      ASSERT_TRUE(save_group_info_locked(p->engine(), *group));
    }
    if (rifiutata) {
      servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
      ASSERT_EQ(http.chiedi("POST", "/prova/imponi?prefisso=/v1/groups/epoch&stato=403&testo=no").stato, 200U);
    }
    auto aperto = partecipante(*p);
    auto handle = carica(*aperto, g);
    const auto token = mls::group_delivery_token(handle);
    auto commit = mls::commit_self_update(handle, aperto->participant());
    ASSERT_TRUE(mls::save_group(aperto->participant(), handle));
    (void)p->engine().events.drain();
    auto esito = corri(*p, confirm_re_entry(std::vector<Uuid>{}, p->engine(), *aperto, handle, g, *token, *commit, 0));
    const auto eventi = p->engine().events.drain();
    if (rifiutata) {
      ASSERT_FALSE(esito);
      EXPECT_EQ(error_text(esito.error()), "il server ha risposto 403: no");
      EXPECT_TRUE(eventi.empty());
      EXPECT_FALSE(*store::transizione_get(*p->engine().store.lock(), g, 0));
      EXPECT_TRUE(load_group_info_locked(p->engine(), g)->rientro_da_confermare);
      continue;
    }
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_EQ(eventi, (std::vector<ClientEvent>{eventi::GroupJoined{g, 1}}));
    const auto group = load_group_info_locked(p->engine(), g);
    EXPECT_FALSE(group->rientro_da_confermare);
    EXPECT_EQ(group->epoch, 1u);
    EXPECT_FALSE(*store::transizione_get(*p->engine().store.lock(), g, 0));
  }
}

TEST_F(Conferma, AReentryLeftUnconfirmedIsTriedAgainAfterAChange) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto group = load_group_info_locked(p->engine(), g);
  group->rientro_da_confermare = true;
  group->conferme_respinte = 1;
  group->conferma_all_epoca = 0;
  ASSERT_TRUE(save_group_info_locked(p->engine(), *group));

  // Refused at this very epoch: not tried again while that stands.
  corri(*p, advance_group_after_change(g, p->engine(), true));
  EXPECT_EQ(load_group_info_locked(p->engine(), g)->epoch, 0u);

  corri(*p, advance_group_after_change(g, p->engine(), false));
  group = load_group_info_locked(p->engine(), g);
  EXPECT_EQ(group->epoch, 1u);
  EXPECT_FALSE(group->rientro_da_confermare);
  EXPECT_EQ(group->conferme_respinte, 0u);
  EXPECT_TRUE(group->non_confermate.empty());
}

}  // namespace
}  // namespace qv::client::gruppi::test
