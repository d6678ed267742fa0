#include "custodia/passphrase.hpp"

#include <gtest/gtest.h>

#include "custodia/ambiente.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"

namespace qv::desktop {
namespace {

using namespace std::chrono_literals;
using test::contiene;
using test::testo_del_guaio;

const std::string kPrima = "prima passphrase";
const std::string kDopo = "seconda passphrase";

std::string esito(const std::expected<PassphraseEsito, Guaio>& e) { return e ? e->esito : "guaio: " + e.error().error; }

Involucro involucro_di(const test::Ambiente& pc) { return *parse_involucro(test::read_file(pc.percorsi.chiave_avvolta)); }

TEST(Passphrase, ShortPassphrasesCountCharactersNotBytes) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  auto sette = imposta_passphrase(*nucleo, std::nullopt, "1234567");
  EXPECT_EQ(sette, (PassphraseEsito{"corta", 0, 1, 8, false}));
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, "àèìòùéç")), "corta");
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, "àèìòùéçö")), "fatto");
}

TEST(Passphrase, ANewCodeEpochFollowsANewPassphraseAndItsFailureKeepsTheChange) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  auto& client = dynamic_cast<test::ClientDiProva&>(**nucleo->nucleo_client());
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, kPrima)), "fatto");
  EXPECT_EQ(client.epoche, 1u);
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, kPrima, kPrima)), "fatto");
  EXPECT_EQ(client.epoche, 1u);  // the same code: nothing to renew
  client.epoca_rotta = true;
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, kPrima, kDopo)), "fatto");
  EXPECT_EQ(client.epoche, 2u);
  EXPECT_TRUE(contiene(pc.registro(), "passphrase: l'epoca dei codici non si rinnova: l'epoca non si scrive"));
  EXPECT_EQ(esito(verifica_passphrase(*nucleo, kDopo)), "aperto");
}

TEST(Passphrase, SetOpenChangeAndRemoveUnderTheTpm) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  EXPECT_EQ(esito(verifica_passphrase(*nucleo, kPrima)), "senza");
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, std::nullopt)), "guaio: questo PC non ha una passphrase da togliere");

  auto impostata = imposta_passphrase(*nucleo, std::nullopt, kPrima);
  ASSERT_TRUE(impostata) << impostata.error().error;
  EXPECT_EQ(*impostata, (PassphraseEsito{"fatto", 0, 0, 0, true}));
  EXPECT_TRUE(contiene(pc.registro(), "la passphrase e' cambiata; le copie di prima della chiave non si aprono piu'"));
  auto v4 = std::get<InvolucroPassphrase>(involucro_di(pc));
  EXPECT_EQ(pc.chiavi_nel_tpm(), std::vector<std::string>{v4.nome});
  EXPECT_FALSE(std::filesystem::exists(pc.percorsi.passphrase_orfane));
  EXPECT_EQ(esito(verifica_passphrase(*nucleo, kPrima)), "aperto");
  nucleo.reset();

  nucleo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*nucleo), "l'archivio di questo PC aspetta la passphrase");
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, kPrima, kDopo)), "guaio: l'archivio di questo PC aspetta la passphrase");
  EXPECT_EQ(esito(verifica_passphrase(*nucleo, kPrima)), "guaio: l'archivio di questo PC aspetta la passphrase");
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kDopo)), "sbagliata");
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Tpm);
  EXPECT_EQ(passphrase_failures(*nucleo), 0u);
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, "qualsiasi")), "aperto");

  EXPECT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, kDopo)), "guaio: serve la passphrase di adesso");
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, kDopo, kDopo)), "sbagliata");
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, kPrima, kDopo)), "fatto");
  EXPECT_EQ(pc.chiavi_nel_tpm().size(), 1u);
  EXPECT_EQ(esito(verifica_passphrase(*nucleo, kPrima)), "sbagliata");
  EXPECT_EQ(esito(verifica_passphrase(*nucleo, kDopo)), "aperto");

  auto tolta = imposta_passphrase(*nucleo, kDopo, std::nullopt);
  EXPECT_EQ(esito(tolta), "fatto");
  EXPECT_TRUE(contiene(pc.registro(), "la passphrase e' stata tolta; "));
  auto tpm = std::get<InvolucroTpm>(involucro_di(pc));
  EXPECT_EQ(tpm.origine, 0);
  EXPECT_EQ(pc.chiavi_nel_tpm(), std::vector<std::string>{tpm.nome});
  nucleo.reset();
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "aperto");
}

TEST(Passphrase, UnderDpapiTheOldCopiesStillOpen) {
  test::Ambiente pc;
  pc.tpm->guasti().assente = true;
  auto nucleo = pc.avvia();
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, true, Riparo::Sostituto}));
  EXPECT_TRUE(std::filesystem::exists(pc.percorsi.senza_tpm_vista));
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, true, Riparo::Sostituto}));

  auto impostata = imposta_passphrase(*nucleo, std::nullopt, kPrima);
  EXPECT_EQ(*impostata, (PassphraseEsito{"fatto", 0, 0, 0, false}));
  EXPECT_TRUE(contiene(pc.registro(), "le copie di prima della chiave si aprono ancora senza passphrase (DPAPI)"));
  EXPECT_TRUE(std::get<InvolucroPassphrase>(involucro_di(pc)).sopra_dpapi);
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{false, false, Riparo::Sostituto}));
  nucleo.reset();

  nucleo = pc.avvia();
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Dpapi);
  EXPECT_EQ(esito(imposta_passphrase(*nucleo, kPrima, std::nullopt)), "fatto");
  nucleo.reset();

  // The strip was seen in an earlier run.
  nucleo = pc.avvia();
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, false, Riparo::Sostituto}));
}

TEST(Passphrase, ClosingTheStripRemembersIt) {
  test::Ambiente pc;
  pc.tpm->guasti().assente = true;
  auto nucleo = pc.avvia();
  ASSERT_TRUE(striscia_senza_tpm_chiusa(*nucleo));
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, false, Riparo::Sostituto}));
  EXPECT_TRUE(std::filesystem::exists(pc.percorsi.senza_tpm_vista));
}

// A passphrase moved with its key from DPAPI to a TPM that arrived later stays on it.
TEST(Passphrase, KeyMovedUnderTheTpmKeepsItsPassphrase) {
  test::Ambiente pc;
  pc.tpm->guasti().assente = true;
  auto nucleo = pc.avvia();
  ASSERT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, kPrima)), "fatto");
  nucleo.reset();
  pc.tpm->guasti().assente = false;
  nucleo = pc.avvia();
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::TpmDaDpapi);
  auto v4 = std::get<InvolucroPassphrase>(involucro_di(pc));
  EXPECT_FALSE(v4.sopra_dpapi);
  EXPECT_EQ(v4.origine, 1);
  auto cambiata = imposta_passphrase(*nucleo, kPrima, kDopo);
  EXPECT_EQ(*cambiata, (PassphraseEsito{"fatto", 0, 0, 0, false}));
}

TEST(Passphrase, TpmKeysThatDoNotGoLeaveTheMarker) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  pc.tpm->guasti().cancellazione_fallisce = true;
  EXPECT_EQ(*imposta_passphrase(*nucleo, std::nullopt, kPrima), (PassphraseEsito{"fatto", 0, 0, 0, false}));
  EXPECT_TRUE(contiene(pc.registro(), "le copie di prima della chiave potrebbero aprirsi (il TPM non ha tolto tutto: si "
                                      "riprova alla prossima apertura)"));
  EXPECT_TRUE(std::filesystem::exists(pc.percorsi.passphrase_orfane));
  EXPECT_EQ(pc.chiavi_nel_tpm().size(), 2u);
  nucleo.reset();

  pc.tpm->guasti().cancellazione_fallisce = false;
  nucleo = pc.avvia();
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
  EXPECT_EQ(pc.chiavi_nel_tpm().size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(pc.percorsi.passphrase_orfane));
}

struct Attesa : ::testing::Test {
  test::Ambiente pc;
  std::shared_ptr<Nucleo> nucleo;

  void SetUp() override {
    nucleo = pc.avvia();
    ASSERT_EQ(esito(imposta_passphrase(*nucleo, std::nullopt, kPrima)), "fatto");
    nucleo.reset();
    nucleo = pc.avvia();
  }
};

TEST_F(Attesa, DoublesFromThirtySecondsToFifteenMinutes) {
  const std::vector<std::uint64_t> attese{0, 0, 0, 0, 30, 60, 120, 240, 480, 900, 900};
  for (std::size_t i = 0; i < attese.size(); ++i) {
    auto risposta = apri_con_passphrase(*nucleo, "sbagliata " + std::to_string(i));
    EXPECT_EQ(*risposta, (PassphraseEsito{"sbagliata", attese[i], 0, 0, false})) << i + 1;
    EXPECT_EQ(test::read_text(pc.percorsi.passphrase_tentativi), std::to_string(i + 1));
    if (attese[i] == 0) continue;
    pc.orologio->avanza(std::chrono::seconds(attese[i]) - 1500ms);
    EXPECT_EQ(*apri_con_passphrase(*nucleo, kPrima), (PassphraseEsito{"attendi", 2, 0, 0, false})) << i + 1;
    EXPECT_EQ(passphrase_failures(*nucleo), i + 1);
    pc.orologio->avanza(1500ms);
  }
  EXPECT_TRUE(contiene(pc.registro(), "passphrase sbagliata (11 di fila)"));
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
  EXPECT_FALSE(std::filesystem::exists(pc.percorsi.passphrase_tentativi));
  EXPECT_EQ(passphrase_wait_remaining(*nucleo), 0u);
}

TEST_F(Attesa, RestartingDoesNotShortenTheWait) {
  for (int i = 0; i < 5; ++i) ASSERT_EQ(esito(apri_con_passphrase(*nucleo, "no")), "sbagliata");
  pc.orologio->avanza(20s);
  nucleo.reset();
  nucleo = pc.avvia();
  EXPECT_EQ(*apri_con_passphrase(*nucleo, kPrima), (PassphraseEsito{"attendi", 30, 0, 0, false}));
  pc.orologio->avanza(30s);
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
}

TEST_F(Attesa, DamagedCounterWaitsThirtySecondsFromTheStart) {
  nucleo.reset();
  test::write_file(pc.percorsi.passphrase_tentativi, as_bytes("guasto"));
  nucleo = pc.avvia();
  EXPECT_EQ(passphrase_failures(*nucleo), 5u);
  EXPECT_EQ(*apri_con_passphrase(*nucleo, kPrima), (PassphraseEsito{"attendi", 30, 0, 0, false}));
  pc.orologio->avanza(29s);
  EXPECT_EQ(*apri_con_passphrase(*nucleo, kPrima), (PassphraseEsito{"attendi", 1, 0, 0, false}));
  pc.orologio->avanza(1s);
  EXPECT_EQ(esito(apri_con_passphrase(*nucleo, kPrima)), "aperto");
}

TEST(Passphrase, WaitForEachCount) {
  EXPECT_EQ(passphrase_wait_for(0), 0s);
  EXPECT_EQ(passphrase_wait_for(4), 0s);
  EXPECT_EQ(passphrase_wait_for(5), 30s);
  EXPECT_EQ(passphrase_wait_for(9), 480s);
  EXPECT_EQ(passphrase_wait_for(10), 900s);
  EXPECT_EQ(passphrase_wait_for(4294967295u), 900s);
}

}  // namespace
}  // namespace qv::desktop
