#include "sistema/custodia_del_pc.hpp"

#include <gtest/gtest.h>

#include "custodia/ambiente.hpp"
#include "custodia/involucro.hpp"
#include "custodia/passphrase.hpp"
#include "sistema/custodi_di_prova.hpp"

namespace qv::desktop {
namespace {

using test::contiene;
using test::testo_del_guaio;

// A device path where no TPM answers, so the tests behave alike on a machine that has a real TPM.
constexpr std::string_view kNessunTpm = "device:/nessun-tpm-su-questo-pc";

// A PC as the program makes it: its TPM, its keyring if asked for, the stand-ins only
// where neither answers.
struct PcVero : test::Ambiente {
  std::shared_ptr<Nucleo> avvia_con(const std::string& tcti, bool portachiavi) {
    auto p = piattaforma();
    // The TPM and DPAPI of the test platform are replaced; the rest of the platform stays the one
    // Ambiente provides.
    auto del_pc = custody_of_this_pc(percorsi.cartella, tcti, portachiavi);
    p.tpm = del_pc.tpm;
    p.dpapi = del_pc.dpapi;
    return open_archive_at_start(percorsi, configurazione, std::move(p));
  }
  // The parse result is not checked, so this is for folders that have already been opened once.
  Involucro involucro() const { return *parse_involucro(test::read_file(percorsi.chiave_avvolta)); }
  // The data folder moved whole to another PC.
  void copia_in(const PcVero& altro) const {
    // Removed first because a plain recursive copy reports an error when a file already exists at
    // the destination.
    std::filesystem::remove_all(altro.percorsi.cartella);
    std::filesystem::copy(percorsi.cartella, altro.percorsi.cartella, std::filesystem::copy_options::recursive);
  }
  // A folder the stand-ins wrote, as an earlier version of the program left it.
  void come_prima(bool tpm_sostituto) {
    auto p = piattaforma();
    p.tpm = std::make_shared<TpmSostituto>(percorsi.cartella);
    p.dpapi = std::make_shared<DpapiSostituto>(percorsi.cartella);
    if (!tpm_sostituto) std::static_pointer_cast<TpmSostituto>(p.tpm)->guasti().assente = true;
    // The nucleo is a temporary that ends with this statement, so the folder is closed before the
    // test opens it again.
    ASSERT_EQ(testo_del_guaio(*open_archive_at_start(percorsi, configurazione, std::move(p))), "aperto");
  }
  std::filesystem::path chiavi_del_sostituto() const { return percorsi.cartella / "custodia-sostituta" / "tpm"; }
  std::size_t pem_del_sostituto() const {
    std::error_code ec;
    std::size_t n = 0;
    for (const auto& voce : std::filesystem::directory_iterator(chiavi_del_sostituto(), ec)) n += voce.path().extension() == ".pem";
    return n;
  }
};

TEST(CustodiaDelPc, UnderTheTpmACopyOfTheFolderDoesNotOpenOnAnotherTpm) {
  test::SwTpm questo;
  QV_SERVE_SWTPM(questo);
  PcVero pc;
  auto nucleo = pc.avvia_con(questo.tcti(), false);
  ASSERT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Tpm);
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{false, false, Riparo::Tpm}));
  const auto tpm = std::get<InvolucroTpm>(pc.involucro());
  EXPECT_TRUE(std::filesystem::exists(pc.percorsi.cartella / "custodia-tpm" / (tpm.nome + ".chiave")));
  EXPECT_FALSE(contiene(pc.registro(), "sostituto"));
  nucleo.reset();
  // Opening again on the same TPM is the control: the refusals below come from the change of TPM,
  // not from the folder.
  EXPECT_EQ(testo_del_guaio(*pc.avvia_con(questo.tcti(), false)), "aperto");

  test::SwTpm altro;
  ASSERT_TRUE(altro.pronto());
  // The same copy meets a different TPM and then none at all. The texts are beginnings, since the
  // messages may go on after them.
  const std::vector<std::pair<std::string, std::string>> altrove{
      {altro.tcti(), "il TPM non svolge la chiave del magazzino (" + tpm.nome + "): questo TPM non carica la chiave " + tpm.nome},
      {std::string(kNessunTpm), "il TPM non svolge la chiave del magazzino (" + tpm.nome + "): il TPM non c'e'"},
  };
  for (const auto& [tcti, testo] : altrove) {
    PcVero copia;
    pc.copia_in(copia);
    // Both files are read before the start, to show that a failed opening rewrites neither the
    // envelope nor the store. A start that made a new store here would lose the archive.
    const auto involucro = test::read_file(copia.percorsi.chiave_avvolta);
    const auto magazzino = test::read_file(copia.percorsi.database);
    auto aperto = copia.avvia_con(tcti, false);
    EXPECT_TRUE(testo_del_guaio(*aperto).starts_with(testo)) << testo_del_guaio(*aperto);
    // With the key not unwrapped, the shelter is reported as unknown rather than as a TPM.
    EXPECT_EQ(*aperto->riparo.lock(), Riparo::Ignoto);
    EXPECT_EQ(test::read_file(copia.percorsi.chiave_avvolta), involucro);
    EXPECT_EQ(test::read_file(copia.percorsi.database), magazzino);
  }
}

TEST(CustodiaDelPc, WithNeitherTheStandInIsReportedAndWarnedAbout) {
  PcVero pc;
  auto nucleo = pc.avvia_con(std::string(kNessunTpm), false);
  ASSERT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Dpapi);
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, true, Riparo::Sostituto}));
  EXPECT_TRUE(contiene(pc.registro(), "una copia della cartella si apre altrove senza passphrase"));
  nucleo.reset();
  // Which is what the warning is about: the folder alone opens on another PC.
  PcVero copia;
  pc.copia_in(copia);
  EXPECT_EQ(testo_del_guaio(*copia.avvia_con(std::string(kNessunTpm), false)), "aperto");
}

TEST(CustodiaDelPc, AFolderOfTheStandInsOpensAndMovesUnderTheTpm) {
  test::SwTpm questo;
  QV_SERVE_SWTPM(questo);
  for (bool tpm_sostituto : {true, false}) {
    PcVero pc;
    pc.come_prima(tpm_sostituto);
    auto nucleo = pc.avvia_con(questo.tcti(), false);
    ASSERT_EQ(testo_del_guaio(*nucleo), "aperto") << tpm_sostituto;
    EXPECT_EQ(*nucleo->custodia.lock(), Custodia::TpmDaDpapi);
    EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{false, false, Riparo::Tpm}));
    const auto tpm = std::get<InvolucroTpm>(pc.involucro());
    // The new TPM envelope records in its origin byte that the key was moved there and not born
    // under the TPM.
    EXPECT_EQ(tpm.origine, 1);
    EXPECT_TRUE(std::filesystem::exists(pc.percorsi.cartella / "custodia-tpm" / (tpm.nome + ".chiave")));
    EXPECT_EQ(pc.pem_del_sostituto(), 0u) << "the stand-in's key stays beside the new one";
    nucleo.reset();
    // The second start has just the new envelope to go by, so the move is complete and not merely
    // in memory.
    EXPECT_EQ(testo_del_guaio(*pc.avvia_con(questo.tcti(), false)), "aperto");
  }
}

TEST(CustodiaDelPc, AFolderOfTheStandInsStillOpensWhereNothingBetterIs) {
  PcVero pc;
  pc.come_prima(true);
  const auto involucro = test::read_file(pc.percorsi.chiave_avvolta);
  auto nucleo = pc.avvia_con(std::string(kNessunTpm), false);
  ASSERT_EQ(testo_del_guaio(*nucleo), "aperto");
  // Kept by the stand-in's TPM key, and told as the stand-in, not as a TPM.
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Tpm);
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, true, Riparo::Sostituto}));
  // With nothing better to move to, the envelope stays the same byte for byte.
  EXPECT_EQ(test::read_file(pc.percorsi.chiave_avvolta), involucro);
}

TEST(CustodiaDelPc, UnderTheSecretServiceTheKeyringKeepsTheKey) {
  // Outside a keyring session the test hands itself over to one and returns; the body below runs
  // just inside it.
  if (!test::nel_portachiavi()) return test::run_in_keyring_session();
  PcVero pc;
  auto nucleo = pc.avvia_con(std::string(kNessunTpm), true);
  ASSERT_EQ(testo_del_guaio(*nucleo), "aperto");
  // The keyring takes the place of DPAPI in the platform, so the custody reads Dpapi and the
  // shelter tells the two apart.
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Dpapi);
  EXPECT_EQ(stato_della_chiave(*nucleo), (StatoDellaChiave{true, true, Riparo::SecretService}));
  EXPECT_TRUE(contiene(pc.registro(), "la chiave del magazzino e' avvolta dal Secret Service della sessione, non dal TPM"));
  EXPECT_EQ(pc.pem_del_sostituto(), 0u);
  EXPECT_FALSE(std::filesystem::exists(pc.percorsi.cartella / "custodia-sostituta" / "dpapi" / "chiave"));
  nucleo.reset();
  EXPECT_EQ(testo_del_guaio(*pc.avvia_con(std::string(kNessunTpm), true)), "aperto");
  // Where the keyring is not, the folder does not open.
  auto senza = pc.avvia_con(std::string(kNessunTpm), false);
  EXPECT_EQ(testo_del_guaio(*senza),
            "la chiave del magazzino non si svolge: Secret Service: nessun portachiavi risponde in questa sessione, e la chiave e' li'");

  // An earlier stand-in's folder moves under the keyring, its stand-in key gone.
  PcVero vecchio;
  vecchio.come_prima(true);
  auto spostato = vecchio.avvia_con(std::string(kNessunTpm), true);
  ASSERT_EQ(testo_del_guaio(*spostato), "aperto");
  EXPECT_EQ(*spostato->custodia.lock(), Custodia::Dpapi);
  EXPECT_EQ(*spostato->riparo.lock(), Riparo::SecretService);
  EXPECT_TRUE(std::holds_alternative<InvolucroNudo>(vecchio.involucro()));
  EXPECT_EQ(vecchio.pem_del_sostituto(), 0u);
}

}  // namespace
}  // namespace qv::desktop
