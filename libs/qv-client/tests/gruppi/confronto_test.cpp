/*
 * Checks how a device learns whether its view of an epoch agrees with the service's. The service
 * can be asked about a commit and about the epoch's token; fold_comparison turns the two answers
 * into one verdict, and compare_epoch_with_server asks and folds. The first test goes through the
 * folding as a table without a service, the second brings out the same verdicts with a real claim
 * and with imposed answers.
 */
#include "gruppi/confronto.hpp"

#include <gtest/gtest.h>

#include "prova_gruppi.hpp"
#include "qv/client/engine.hpp"
#include "gruppi/mls/cifratura.hpp"
#include "gruppi/mls/commit.hpp"
#include "gruppi/rivendicazione.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::gruppi {
namespace {

using C = protocol::EsitoConfrontoCommit;
using T = protocol::EsitoConfrontoToken;
using E = EpochComparison;

// The rows follow an order: Diverso from either side gives Differs, even beside an Assente; then
// Assente from either gives Unclaimed. What is left proceeds if the main question was answered,
// which is the commit when there is one and the token otherwise.
TEST(Confronto, TheTwoAnswersFold) {
  struct Caso {
    // Tells a commit not asked about from one left unanswered: with no commit answer and a
    // matching token, false gives Proceed and true gives NotCompared.
    bool con_commit;
    std::optional<C> c;
    std::optional<T> t;
    E esito;
  };
  const Caso casi[] = {
      {false, std::nullopt, T::Diverso, E::Differs},
      {false, std::nullopt, T::Assente, E::Unclaimed},
      {false, std::nullopt, T::Corrisponde, E::Proceed},
      {false, std::nullopt, T::Potata, E::Proceed},
      {true, C::Diverso, T::Corrisponde, E::Differs},
      {true, C::Assente, T::Diverso, E::Differs},
      {true, C::Assente, T::Corrisponde, E::Unclaimed},
      {true, C::Potata, T::Corrisponde, E::Proceed},
      {true, C::SenzaImpronta, T::Assente, E::Unclaimed},
      {true, C::Corrisponde, T::Diverso, E::Differs},
      // Nothing answered, or only what settles nothing: not compared.
      {false, std::nullopt, std::nullopt, E::NotCompared},
      {true, std::nullopt, std::nullopt, E::NotCompared},
      {true, std::nullopt, T::Corrisponde, E::NotCompared},
      {true, std::nullopt, T::Assente, E::Unclaimed},
      {true, C::Corrisponde, std::nullopt, E::Proceed},
  };
  for (const auto& c : casi) EXPECT_EQ(fold_comparison(c.con_commit, c.c, c.t), c.esito);
}

struct ConfrontoColServizio : test::ProcessiSulloStessoMagazzino {
  // ASSERT_EQ needs a void function and leaves just this helper when it fails; the calling test
  // goes on.
  void controllo(const std::string& destinazione) {
    servizio::prova::Cliente http(s.servizio.ca_pem(), s.servizio.porta());
    ASSERT_EQ(http.chiedi("POST", destinazione).stato, 200U);
  }
};

// What a member holding the group at the epoch a commit leaves is told about that commit.
TEST_F(ConfrontoColServizio, EveryAnswerOfTheService) {
  auto p = processo();
  const auto g = gruppo_nuovo(*p, "g");
  auto partecipante = this->partecipante(*p);
  // Two handles are loaded from the same saved group: this one stays at the epoch the commit
  // leaves, while chi_manda moves on by making it.
  auto chi_riceve = carica(*partecipante, g);
  // The commit as this device claims it.
  auto chi_manda = carica(*partecipante, g);
  const auto prima = mls::group_delivery_token(chi_manda);
  auto commit = mls::commit_self_update(chi_manda, partecipante->participant());
  ASSERT_TRUE(commit && prima);
  auto t = record_transition(test_engine(*p), *partecipante, chi_manda, {g, 0, *prima, *commit, std::nullopt, {}, {}, {}});
  ASSERT_TRUE(t);
  // Passing nullopt asks about the token alone.
  auto confronta = [&](std::optional<Bytes> c) {
    return corri(*p, compare_epoch_with_server(test_engine(*p), g, chi_riceve, std::move(c)));
  };
  // Nobody claimed yet.
  EXPECT_EQ(confronta(*commit), E::Unclaimed);
  ASSERT_EQ(corri(*p, claim_epoch_change(test_engine(*p), *t)).tipo, EsitoDellaRivendicazione::Tipo::Accettata);
  // The claim registered the commit, not the token of the epoch it leaves.
  EXPECT_EQ(confronta(*commit), E::Unclaimed);
  EXPECT_EQ(confronta(Bytes{1, 2, 3}), E::Differs);

  controllo("/prova/esito-confronto?confronto=token&esito=corrisponde");
  EXPECT_EQ(confronta(*commit), E::Proceed);
  controllo("/prova/esito-confronto?confronto=token&esito=potata");
  EXPECT_EQ(confronta(std::nullopt), E::Proceed);
  controllo("/prova/esito-confronto?confronto=commit&esito=senza_impronta");
  // The token answer imposed two lines up still holds; with an absent token, a commit without a
  // fingerprint would fold to Unclaimed.
  EXPECT_EQ(confronta(*commit), E::Proceed);
  controllo("/prova/esito-confronto?confronto=token&esito=diverso");
  EXPECT_EQ(confronta(*commit), E::Differs);

  // A comparison that fails settles nothing.
  controllo("/prova/azzera");
  controllo("/prova/imponi?prefisso=/v1/groups/&stato=400&volte=10");
  EXPECT_EQ(confronta(std::nullopt), E::NotCompared);
  EXPECT_EQ(confronta(*commit), E::NotCompared);
}

}  // namespace
}  // namespace qv::client::gruppi
