/*
 * Checks the TPM key store that speaks to a real TPM interface, here a software TPM started by the
 * test. Keys are wrapped by the TPM and kept as files in a folder, so both the right TPM and the
 * file are needed to decrypt. The tests go through the life of a key, then damage the ciphertext
 * and the file, and last name a device that does not exist.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sistema/custodi_di_prova.hpp"
#include "sistema/tpm_esys.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

const std::string kNome = "Morvane-magazzino-00112233445566778899aabbccddeeff";

unsigned permessi(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(TpmEsys, WrapsWithAKeyThatOnlyThisTpmLoads) {
  test::SwTpm questo;
  QV_SERVE_SWTPM(questo);
  test::Cartella cartella;
  TpmEsys tpm(questo.tcti(), cartella.path());
  ASSERT_TRUE(tpm.disponibile());
  // The protection is reported before the key exists, so it does not depend on a key file being
  // there.
  EXPECT_EQ(tpm.riparo_della_chiave(kNome), Riparo::Tpm);
  ASSERT_TRUE(tpm.crea_chiave(kNome));
  EXPECT_TRUE(tpm.ha_chiave(kNome));
  EXPECT_EQ(permessi(cartella.path() / "custodia-tpm"), 0700u);
  EXPECT_EQ(permessi(cartella.path() / "custodia-tpm" / (kNome + ".chiave")), 0600u);
  EXPECT_EQ(tpm.politica_di_esportazione(kNome), 0u);
  EXPECT_EQ(tpm.elenca_chiavi(), std::vector<std::string>{kNome});

  Bytes chiave(32, 0x5A);
  auto cifrato = tpm.cifra(kNome, chiave);
  ASSERT_TRUE(cifrato) << cifrato.error();
  EXPECT_EQ(cifrato->size(), 256u);
  EXPECT_NE(*cifrato, *tpm.cifra(kNome, chiave));  // OAEP is randomised
  auto chiaro = tpm.decifra(kNome, *cifrato);
  ASSERT_TRUE(chiaro) << chiaro.error();
  EXPECT_EQ(Bytes(chiaro->begin(), chiaro->end()), chiave);

  // The same files on another TPM: its seed is another, so its storage key cannot load them.
  test::SwTpm altro;
  ASSERT_TRUE(altro.pronto());
  // Both objects share one folder, so the second finds the key file and the refusal comes from the
  // TPM itself, not from a missing key.
  TpmEsys copia(altro.tcti(), cartella.path());
  ASSERT_TRUE(copia.disponibile());
  auto rifiutato = copia.decifra(kNome, *cifrato);
  ASSERT_FALSE(rifiutato);
  EXPECT_TRUE(rifiutato.error().starts_with("questo TPM non carica la chiave " + kNome + ": e' stata fatta da un altro TPM"))
      << rifiutato.error();

  ASSERT_TRUE(tpm.cancella_chiave(kNome));
  EXPECT_FALSE(tpm.ha_chiave(kNome));
  // The ciphertext is still good and the TPM still runs: only the deleted key makes this fail.
  EXPECT_EQ(tpm.decifra(kNome, *cifrato).error(), "la chiave " + kNome + " non c'e' nel TPM (NTE_BAD_KEYSET)");
  EXPECT_TRUE(tpm.elenca_chiavi()->empty());
}

TEST(TpmEsys, DamageIsNamedNotReportedAsABareStatus) {
  test::SwTpm questo;
  QV_SERVE_SWTPM(questo);
  test::Cartella cartella;
  TpmEsys tpm(questo.tcti(), cartella.path());
  ASSERT_TRUE(tpm.crea_chiave(kNome));
  auto cifrato = *tpm.cifra(kNome, Bytes(32, 1));

  auto guasto = cifrato;
  // Only the copy is changed; `cifrato` stays whole for the check on the key file below, where a
  // failure must come from the file alone.
  guasto[9] ^= 1;
  auto rifiutato = tpm.decifra(kNome, guasto);
  ASSERT_FALSE(rifiutato);
  EXPECT_TRUE(rifiutato.error().starts_with("il cifrato non si svolge con la chiave " + kNome + " del TPM: e' guasto"))
      << rifiutato.error();

  auto file = cartella.path() / "custodia-tpm" / (kNome + ".chiave");
  auto bytes = test::read_file(file);
  // Losing five bytes at the end is enough for the file to be reported as damaged, under its own
  // name.
  bytes.resize(bytes.size() - 5);
  std::filesystem::remove(file);
  test::write_file(file, bytes);
  EXPECT_EQ(tpm.decifra(kNome, cifrato).error(), "il file della chiave " + kNome + " del TPM e' guasto (" + kNome + ".chiave)");
}

TEST(TpmEsys, NoDeviceIsNoTpm) {
  test::Cartella cartella;
  // The path lies in a fresh temporary folder, so it cannot exist, whatever TPM the machine has.
  // Building the object does not fail; the absence shows up in disponibile() and in the error of
  // crea_chiave().
  TpmEsys tpm("device:" + (cartella.path() / "tpmrm0").string(), cartella.path());
  EXPECT_FALSE(tpm.disponibile());
  auto creata = tpm.crea_chiave(kNome);
  ASSERT_FALSE(creata);
  EXPECT_TRUE(creata.error().starts_with("il TPM non c'e' (device:")) << creata.error();
}

}  // namespace
}  // namespace qv::desktop
