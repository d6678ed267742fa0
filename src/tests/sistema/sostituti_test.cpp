/*
 * Checks the file-backed substitutes for the TPM key store and for DPAPI, each test in a temporary
 * folder of its own. The TPM part creates one named RSA key, wraps a 32-byte secret with it,
 * damages first the ciphertext and then the key file, and deletes the key at the end, so its steps
 * depend on their order. The DPAPI part seals a text and opens it through a second object on the
 * same folder. Failures are compared by their text, and switches set through guasti() force those
 * that do not come about by themselves.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "sistema/dpapi.hpp"
#include "sistema/tpm.hpp"
#include "strumenti.hpp"

namespace qv::desktop {
namespace {

const std::string kNome = "Morvane-magazzino-0123456789abcdef0123456789abcdef";

// The struct starts zeroed and the result of stat is not looked at, so a missing path gives 0,
// which fails the comparison with 0700 or 0600.
mode_t permessi(const std::filesystem::path& path) {
  struct stat st{};
  ::stat(path.c_str(), &st);
  return st.st_mode & 0777;
}

TEST(TpmSostituto, KeepsPrivateRsaKeysThatWrapWithOaep) {
  test::Cartella cartella;
  TpmSostituto tpm(cartella.path());
  ASSERT_TRUE(tpm.disponibile());
  ASSERT_TRUE(tpm.crea_chiave(kNome));
  const auto chiavi = cartella.path() / "custodia-sostituta" / "tpm";
  EXPECT_EQ(permessi(chiavi), 0700u);
  EXPECT_EQ(permessi(chiavi / (kNome + ".pem")), 0600u);
  EXPECT_EQ(tpm.crea_chiave(kNome).error(), "NCryptCreatePersistedKey(" + kNome + "): 0x8009000F");
  EXPECT_EQ(tpm.politica_di_esportazione(kNome), 0u);

  Bytes chiave(32, 0x7E);
  auto cifrato = tpm.cifra(kNome, chiave);
  ASSERT_TRUE(cifrato) << cifrato.error();
  // An RSA ciphertext is as long as the modulus, so 256 bytes mean a 2048-bit key, whatever the
  // length of the secret.
  EXPECT_EQ(cifrato->size(), 256u);
  EXPECT_NE(*cifrato, *tpm.cifra(kNome, chiave));  // OAEP is randomised
  auto chiaro = tpm.decifra(kNome, *cifrato);
  ASSERT_TRUE(chiaro);
  EXPECT_EQ(Bytes(chiaro->begin(), chiaro->end()), chiave);
  (*cifrato)[7] ^= 1;
  // One flipped bit fails the OAEP check instead of giving altered bytes. The same XOR afterwards
  // restores the ciphertext, so the next failure can only come from the key file.
  EXPECT_EQ(tpm.decifra(kNome, *cifrato).error(), "il cifrato non si svolge con la chiave " + kNome +
                                                    " del sostituto del TPM: e' guasto (NCryptDecrypt(" + kNome + "): 0x80090005)");
  (*cifrato)[7] ^= 1;
  // A damaged key file is named, not reported as the provider's bare status.
  auto file = chiavi / (kNome + ".pem");
  auto pem = test::read_file(file);
  pem.resize(pem.size() / 2);
  std::filesystem::remove(file);
  test::write_file(file, pem);
  EXPECT_EQ(tpm.decifra(kNome, *cifrato).error(), "il file della chiave " + kNome + " del sostituto del TPM e' guasto (" + kNome +
                                                    ".pem; NCryptDecrypt(" + kNome + "): 0x80090005)");

  // The listing names the key and the deletion succeeds while its file is still cut in half, so a
  // broken key can be cleared away.
  EXPECT_EQ(tpm.elenca_chiavi(), std::vector<std::string>{kNome});
  ASSERT_TRUE(tpm.cancella_chiave(kNome));
  EXPECT_EQ(tpm.cancella_chiave(kNome).error(), "la chiave " + kNome + " non c'e' nel TPM (NTE_BAD_KEYSET)");
  EXPECT_TRUE(tpm.elenca_chiavi()->empty());
}

// The switches stay on once set, so the key is created first: with `assente` on, creation fails
// too.
TEST(TpmSostituto, InjectedFaults) {
  test::Cartella cartella;
  TpmSostituto tpm(cartella.path());
  tpm.guasti().chiavi_esportabili = true;
  ASSERT_TRUE(tpm.crea_chiave(kNome));
  EXPECT_EQ(tpm.politica_di_esportazione(kNome), 1u);
  tpm.guasti().elenco_fallisce = true;
  EXPECT_EQ(tpm.elenca_chiavi().error(), "NCryptEnumKeys: 0x80090020");
  tpm.guasti().cancellazione_fallisce = true;
  EXPECT_EQ(tpm.cancella_chiave(kNome).error(), "NCryptDeleteKey(" + kNome + "): 0x80090010");
  tpm.guasti().assente = true;
  EXPECT_FALSE(tpm.disponibile());
  EXPECT_EQ(tpm.crea_chiave(kNome).error(), "NCryptOpenStorageProvider(Microsoft Platform Crypto Provider): 0x80090030");
}

TEST(DpapiSostituto, SealsUnderAPerUserKey) {
  test::Cartella cartella;
  auto file = cartella.path() / "custodia-sostituta" / "dpapi" / "chiave";
  DpapiSostituto dpapi(cartella.path());
  // Never the machine's path.
  EXPECT_EQ(dpapi.svela(Bytes(40, 1)).error(),
            "CryptUnprotectData: la chiave del sostituto (chiave) non c'e': il blob viene da un'altra cartella o da un altro PC");
  auto blob = dpapi.proteggi(as_bytes("segreto"));
  ASSERT_TRUE(blob) << blob.error();
  EXPECT_EQ(permessi(file), 0600u);
  EXPECT_EQ(permessi(file.parent_path()), 0700u);
  // A second object on the same folder opens the blob, so the key is read back from disk and not
  // only held by the object that sealed.
  auto chiaro = DpapiSostituto(cartella.path()).svela(*blob);
  ASSERT_TRUE(chiaro);
  EXPECT_EQ(as_text(*chiaro), "segreto");

  (*blob)[20] ^= 1;
  EXPECT_EQ(dpapi.svela(*blob).error(), "CryptUnprotectData: il blob non si apre con la chiave del sostituto: e' guasto o di un altro PC");
  EXPECT_EQ(dpapi.riparo_del_blob(*blob), Riparo::Sostituto);
  EXPECT_EQ(dpapi.riparo_del_blob(Bytes(27, 0)), Riparo::Ignoto);
  EXPECT_EQ(dpapi.riparo_del_blob(Bytes(326, 0)), Riparo::Ignoto);  // the size of a TPM envelope
  test::Cartella altro_utente;
  EXPECT_FALSE(DpapiSostituto(altro_utente.path()).svela(*blob));

  dpapi.guasti().proteggi_fallisce = true;
  EXPECT_TRUE(dpapi.proteggi(as_bytes("x")).error().starts_with("CryptProtectData: "));
}

}  // namespace
}  // namespace qv::desktop
