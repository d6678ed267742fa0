/*
 * Lands recorded commits with resume_commit and reads back what the landing left in the store: the
 * group record, the transition and the epoch of the MLS group. Each test renews the leaf of a new
 * group at epoch 0 through registrata, which leaves the stored group where it was, and only
 * resume_commit moves it to epoch 1. A transition lands once: claiming it and merging its change
 * go together, so a failed run can be repeated and a repeated run changes nothing.
 */
#include "gruppi/atterraggio.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/rivendicazione.hpp"
#include "gruppi/scheda_del_gruppo.hpp"
#include "qv/store/gruppi/gruppi.hpp"
#include "qv/store/gruppi/transizioni.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi::test {
namespace {

struct Atterraggi : ProcessiSulloStessoMagazzino {
  // A leaf renewal recorded with this follow-up, the participant that made it dropped.
  Transizione registrata(Client& p, const std::string& g, protocol::DopoLocale dopo) {
    auto aperto = partecipante(p);
    auto handle = carica(*aperto, g);
    // The token has to be read before the commit, which moves the handle on: prima belongs to the
    // epoch being left. For the same reason the record below takes epoch() - 1 as its starting
    // epoch, 0 for a new group.
    const auto prima = mls::group_delivery_token(handle);
    auto commit = mls::commit_self_update(handle, aperto->participant());
    EXPECT_TRUE(mls::save_group(aperto->participant(), handle));
    auto t = record_transition(test_engine(p), *aperto, handle,
                               {g, handle.group.epoch() - 1, *prima, *commit, std::nullopt, {}, {}, std::move(dopo)});
    EXPECT_TRUE(t);
    return *t;
  }
};

TEST_F(Atterraggi, ALandedConfirmationClearsTheReentryMarksAndASecondRunDoesNothing) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  {
    auto group = load_group_info_locked(test_engine(*p), g);
    group->sfrattato = group->da_riammettere = group->dal_collegamento = true;
    group->conferme_respinte = 2;
    ASSERT_TRUE(save_group_info_locked(test_engine(*p), *group));
  }
  const Uuid non_confermato = Uuid::random();
  auto t = registrata(*p, g, protocol::dopo_locale::Conferma{std::vector<Uuid>{non_confermato}});
  // The clock is fixed before the landing, so the times written by it can be compared with
  // 9,000,000 ms.
  orologio->ms = 9'000'000;
  auto primo = resume_commit(test_engine(*p), t, nullptr);
  ASSERT_TRUE(primo) << error_text(primo.error());
  EXPECT_EQ(*primo, (Atterraggio{true, 1}));
  EXPECT_TRUE(t.rivendicata);
  auto group = load_group_info_locked(test_engine(*p), g);
  EXPECT_FALSE(group->sfrattato || group->da_riammettere || group->dal_collegamento);
  EXPECT_EQ(group->conferme_respinte, 0u);
  EXPECT_EQ(group->memoria_dal_ms, std::optional<std::uint64_t>(9'000'000));
  EXPECT_EQ(group->non_confermate, std::vector<Uuid>{non_confermato});
  EXPECT_EQ(group->epoch, 1u);
  ASSERT_TRUE(group->prossimo_rinnovo_ms);
  // The next renewal falls at least one day after the landing: 9,000,000 + 86,400,000 = 95,400,000
  // ms. Only the lower bound is checked.
  EXPECT_GE(*group->prossimo_rinnovo_ms, 9'000'000u + 86'400'000u);

  // The copy stands for a caller still holding the record as unclaimed. The second run must learn
  // from the store that it landed, and brings the copy level with t.
  Transizione copia = t;
  copia.rivendicata = false;
  auto secondo = resume_commit(test_engine(*p), copia, nullptr);
  ASSERT_TRUE(secondo);
  EXPECT_FALSE(secondo->merged);
  EXPECT_EQ(copia, t);
}

TEST_F(Atterraggi, AGroupWithoutARecordIsMarkedClaimedWithAnEmptyChange) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto t = registrata(*p, g, protocol::dopo_locale::Rinnovo{});
  {
    auto store = test_engine(*p).store.lock();
    // Only the group record goes; the MLS state and the transition stay.
    ASSERT_TRUE(store->connection().exec("DELETE FROM groups"));
  }
  auto esito = resume_commit(test_engine(*p), t, nullptr);
  ASSERT_TRUE(esito);
  EXPECT_FALSE(esito->merged);
  auto stored = parse_transizione(**store::transizione_get(*test_engine(*p).store.lock(), g, t.da_epoca));
  EXPECT_TRUE(stored->rivendicata);
  // The change is emptied with the claim, so no later run can merge it, and the MLS group stays at
  // epoch 0.
  EXPECT_EQ(stored->delta, protocol::Delta{});
  EXPECT_EQ(carica(*partecipante(*p), g).group.epoch(), 0u);
}

TEST_F(Atterraggi, AFailureLeavesTheRecordUnclaimedWithItsChange) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto t = registrata(*p, g, protocol::dopo_locale::Rinnovo{});
  Transizione altra = t;
  altra.group_id = "zz";
  auto invalida = resume_commit(test_engine(*p), altra, nullptr);
  ASSERT_FALSE(invalida);
  EXPECT_EQ(error_text(invalida.error()), "errore di gruppo: gruppo non valido");
  {
    auto store = test_engine(*p).store.lock();
    ASSERT_TRUE(store->connection().exec("DELETE FROM mls_state"));
  }
  auto senza_stato = resume_commit(test_engine(*p), t, nullptr);
  ASSERT_FALSE(senza_stato);
  EXPECT_EQ(error_text(senza_stato.error()), "errore di gruppo: non c'e' uno stato MLS su cui riprendere il commit");
  auto stored = parse_transizione(**store::transizione_get(*test_engine(*p).store.lock(), g, t.da_epoca));
  EXPECT_FALSE(stored->rivendicata);
  // Keeping the change is what makes a retry possible, since the commit's new state is held there
  // until it lands.
  EXPECT_EQ(stored->delta, t.delta);
}

TEST_F(Atterraggi, ALandingThatFailsHalfwayLeavesNothingAndLandsOnceAtTheNextRun) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto t = registrata(*p, g, protocol::dopo_locale::Rinnovo{});
  const auto esegui = [&](const char* sql) {
    auto store = test_engine(*p).store.lock();
    ASSERT_TRUE(store->connection().exec(sql)) << sql;
  };
  // The group record's write fails after the state was written in the same transaction.
  esegui("CREATE TRIGGER scheda_rotta BEFORE INSERT ON groups BEGIN SELECT RAISE(ABORT, 'rotta'); END");
  ASSERT_FALSE(resume_commit(test_engine(*p), t, nullptr));
  esegui("DROP TRIGGER scheda_rotta");
  // Epoch 0 shows that the state written before the trigger fired was rolled back with the rest.
  EXPECT_EQ(carica(*partecipante(*p), g).group.epoch(), 0u);
  EXPECT_FALSE(parse_transizione(**store::transizione_get(*test_engine(*p).store.lock(), g, t.da_epoca))->rivendicata);

  auto primo = resume_commit(test_engine(*p), t, nullptr);
  ASSERT_TRUE(primo) << error_text(primo.error());
  EXPECT_TRUE(primo->merged);
  EXPECT_EQ(carica(*partecipante(*p), g).group.epoch(), 1u);
  Transizione copia = t;
  copia.rivendicata = false;
  auto secondo = resume_commit(test_engine(*p), copia, nullptr);
  ASSERT_TRUE(secondo);
  EXPECT_FALSE(secondo->merged);
  // A second merge would show here as an epoch other than 1.
  EXPECT_EQ(carica(*partecipante(*p), g).group.epoch(), 1u);
}

}  // namespace
}  // namespace qv::client::gruppi::test
