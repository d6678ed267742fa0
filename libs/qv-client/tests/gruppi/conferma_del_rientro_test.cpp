/*
 * Confirms a group's re-entry to the test service in two ways: confirm_re_entry is handed the
 * commit and the token, while confirm_reentry is given just the group and a flag. Each test marks
 * the stored record with rientro_da_confermare, runs the call with corri, and then reads the
 * outcome back from the record, the events or the store. Where events are checked they are drained
 * just before the call, so that what is read afterwards comes from it.
 */
#include "gruppi/conferma_del_rientro.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "gruppi/stato_mls.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {
namespace {

using Conferma = ProcessiSulloStessoMagazzino;

TEST_F(Conferma, AnAcceptedConfirmationLandsAndTellsTheInterface) {
  // The accepted turn goes first, before a 403 is imposed on the service both turns share.
  for (const bool rifiutata : {false, true}) {
    SCOPED_TRACE(rifiutata ? "rifiutata" : "accettata");
    auto p = processo();
    const auto g = gruppo_nuovo(*p, rifiutata ? "r" : "a");
    {
      auto group = load_group_info_locked(test_engine(*p), g);
      group->rientro_da_confermare = true;
      ASSERT_TRUE(save_group_info_locked(test_engine(*p), *group));
    }
    if (rifiutata) {
      servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
      ASSERT_EQ(http.chiedi("POST", "/prova/imponi?prefisso=/v1/groups/epoch&stato=403&testo=no").stato, 200U);
    }
    auto aperto = partecipante(*p);
    auto handle = carica(*aperto, g);
    // The token has to be read before the commit is made: commit_self_update moves the handle from
    // epoch 0 to 1, and the call below needs the token of the epoch being left.
    const auto token = mls::group_delivery_token(handle);
    auto commit = mls::commit_self_update(handle, aperto->participant());
    ASSERT_TRUE(mls::save_group(aperto->participant(), handle));
    (void)drain_events(test_engine(*p));
    auto esito = corri(*p, confirm_re_entry(std::vector<Uuid>{}, test_engine(*p), *aperto, handle, g, *token, *commit, 0));
    const auto eventi = drain_events(test_engine(*p));
    if (rifiutata) {
      ASSERT_FALSE(esito);
      EXPECT_EQ(error_text(esito.error()), "il server ha risposto 403: no");
      EXPECT_TRUE(eventi.empty());
      // The star unwraps the store's read, so the check is on the optional inside: a refused
      // confirmation leaves no transition stored for epoch 0.
      EXPECT_FALSE(*store::transizione_get(*test_engine(*p).store.lock(), g, 0));
      EXPECT_TRUE(load_group_info_locked(test_engine(*p), g)->rientro_da_confermare);
      continue;
    }
    ASSERT_TRUE(esito) << error_text(esito.error());
    EXPECT_EQ(eventi, (std::vector<ClientEvent>{eventi::GroupJoined{g, 1}}));
    const auto group = load_group_info_locked(test_engine(*p), g);
    EXPECT_FALSE(group->rientro_da_confermare);
    EXPECT_EQ(group->epoch, 1u);
    EXPECT_FALSE(*store::transizione_get(*test_engine(*p).store.lock(), g, 0));
  }
}

TEST_F(Conferma, AReentryLeftUnconfirmedIsTriedAgainAfterAChange) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto group = load_group_info_locked(test_engine(*p), g);
  group->rientro_da_confermare = true;
  group->conferme_respinte = 1;
  // The refusal is recorded at epoch 0, where the group still stands, so the two calls below
  // differ just in their last argument: true respects that refusal, false tries again and, once
  // accepted, resets the count to 0.
  group->conferma_all_epoca = 0;
  ASSERT_TRUE(save_group_info_locked(test_engine(*p), *group));

  // Refused at this very epoch: not tried again while that stands.
  corri(*p, confirm_reentry(test_engine(*p), g, true));
  EXPECT_EQ(load_group_info_locked(test_engine(*p), g)->epoch, 0u);

  corri(*p, confirm_reentry(test_engine(*p), g, false));
  group = load_group_info_locked(test_engine(*p), g);
  EXPECT_EQ(group->epoch, 1u);
  EXPECT_FALSE(group->rientro_da_confermare);
  EXPECT_EQ(group->conferme_respinte, 0u);
  EXPECT_TRUE(group->non_confermate.empty());
}

TEST_F(Conferma, RefusedConfirmationsGiveTheOldStateUpAtOnceOrAtTheThird) {
  const struct {
    std::string_view caso;
    // Status and URL-encoded text, joined to the query as they are. For a 409 the epoch in the
    // text decides: the group is at 2, so 0 is behind it and ends the matter at once, while 5 is
    // not and counts as one refusal.
    std::string imposto;
    // Rounds before the state is given up; 0 when it never is within the rounds tried.
    int fino_a;
  } casi[] = {
      {"403 gives up at once", "stato=403&testo=no", 1},
      {"409 naming an older epoch gives up at once", "stato=409&testo=il%20gruppo%20e%20all'epoca%200", 1},
      {"409 at this epoch: the third refusal", "stato=409&testo=il%20gruppo%20e%20all'epoca%205", 3},
      {"a busy service keeps trying", "stato=503&testo=occupato", 0},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.caso);
    auto p = processo();
    const auto g = gruppo_nuovo(*p, std::string(c.caso));
    {
      // Two renewals: the group stands at epoch 2, above what the older refusal names.
      auto aperto = partecipante(*p);
      auto handle = carica(*aperto, g);
      for (int i = 0; i < 2; ++i) ASSERT_TRUE(mls::commit_self_update(handle, aperto->participant()));
      ASSERT_TRUE(mls::save_group(aperto->participant(), handle));
      // save_group puts the group in the participant, and this call then writes the participant to
      // the store, where confirm_reentry finds it.
      ASSERT_TRUE(save_mls_state_or_conflict(test_engine(*p), *aperto));
      auto group = load_group_info_locked(test_engine(*p), g);
      group->rientro_da_confermare = true;
      ASSERT_TRUE(save_group_info_locked(test_engine(*p), *group));
    }
    // Drops what remains of the ten answers imposed for the previous case.
    s.servizio.stato().controlli().azzera();
    servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
    ASSERT_EQ(http.chiedi("POST", "/prova/imponi?prefisso=/v1/groups/epoch&volte=10&" + c.imposto).stato, 200U);
    (void)drain_events(test_engine(*p));
    for (int giro = 1; giro <= 3; ++giro) {
      corri(*p, confirm_reentry(test_engine(*p), g, false));
      const auto group = load_group_info_locked(test_engine(*p), g);
      // With fino_a 3 this is false in rounds 1 and 2 and true in round 3; with 0 it stays false.
      // Giving up swaps the two flags: da_riammettere goes up as rientro_da_confermare comes down.
      const bool lasciato = c.fino_a != 0 && giro >= c.fino_a;
      EXPECT_EQ(group->da_riammettere, lasciato) << giro;
      EXPECT_EQ(group->rientro_da_confermare, !lasciato) << giro;
      if (lasciato) break;
    }
    const auto eventi = drain_events(test_engine(*p));
    // One event for the whole case, however many rounds it took: refusals that are followed by
    // another try tell the interface nothing.
    EXPECT_EQ(eventi.size(), c.fino_a ? 1u : 0u);
    if (c.fino_a) {
      auto aperto = partecipante(*p);
      EXPECT_FALSE(*mls::mls_group_load(aperto->participant(), *from_hex(g)));
    }
  }
}

}  // namespace
}  // namespace qv::client::gruppi::test
