/*
 * Drives the opening of the archive over a temporary data folder with a substitute TPM and DPAPI,
 * and checks which custody holds the store key, what text a refused opening gives and what is left
 * on disk. Several tests share one path: a first start makes the store and its wrapped key, the
 * core is released, a file or a fault flag is changed, and another start over the same folder
 * shows the result. What one start leaves to the next lies in the folder and in the substitutes,
 * both owned by the test's Ambiente. A few tests call the key name check and the key list parsers
 * directly, without a start.
 */
#include "custodia/apertura.hpp"

#include <gtest/gtest.h>

#include "custodia/ambiente.hpp"
#include "custodia/chiave_nuova.hpp"
#include "custodia/file_di_custodia.hpp"
#include "custodia/involucro.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::desktop {
namespace {

using test::contiene;
using test::testo_del_guaio;

// Needs a well-formed envelope on disk, because the parse result is dereferenced unchecked. Tests
// that damage the envelope or the TPM key read the key's name through here before doing so.
Involucro involucro_di(const test::Ambiente& pc) { return *parse_involucro(test::read_file(pc.percorsi.chiave_avvolta)); }

TEST(Apertura, FirstStartWrapsANewKeyUnderTheTpm) {
  test::Ambiente pc;
  auto nucleo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Tpm);
  auto tpm = std::get<InvolucroTpm>(involucro_di(pc));
  // 0 is the origin of a key wrapped by the TPM from the start; a key moved over from DPAPI
  // carries 1.
  EXPECT_EQ(tpm.origine, 0);
  EXPECT_EQ(pc.chiavi_nel_tpm(), std::vector<std::string>{tpm.nome});
  // Lets go of the first core before a second one opens the same store.
  nucleo.reset();

  auto di_nuovo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*di_nuovo), "aperto");
  // The whole envelope is compared, so a second start that wrapped the key again under another
  // name would fail here.
  EXPECT_EQ(std::get<InvolucroTpm>(involucro_di(pc)), tpm);
}

// One folder goes through three starts: TPM absent, still absent, then present. The key has to
// survive the move, since the last start opens the store that the first one made.
TEST(Apertura, WithoutTpmTheKeyGoesToDpapiAndMovesWhenATpmComes) {
  test::Ambiente pc;
  pc.tpm->guasti().assente = true;
  auto nucleo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Dpapi);
  EXPECT_TRUE(std::holds_alternative<InvolucroNudo>(involucro_di(pc)));
  EXPECT_TRUE(contiene(pc.registro(),
                       "la chiave del magazzino e' nel sostituto nella cartella dei dati, non nel TPM ne' nel Secret Service: "
                       "una copia della cartella si apre altrove senza passphrase"));
  // Kept to show that a start with the TPM still absent leaves the DPAPI blob byte for byte as it
  // was.
  auto blob = test::read_file(pc.percorsi.chiave_avvolta);
  nucleo.reset();

  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "aperto");
  EXPECT_EQ(test::read_file(pc.percorsi.chiave_avvolta), blob);

  // With the TPM back, the next start opens the store and moves its key in the same run: the
  // custody reads TpmDaDpapi and the envelope on disk is already the TPM one.
  pc.tpm->guasti().assente = false;
  nucleo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::TpmDaDpapi);
  EXPECT_EQ(std::get<InvolucroTpm>(involucro_di(pc)).origine, 1);
}

// The TPM takes no key: the new key goes to DPAPI and no TPM key is left behind.
TEST(Apertura, TpmFaultsOnFirstStartFallBackToDpapi) {
  // Each case raises one fault flag before the first start; the text is the reason the log must
  // give for leaving the TPM.
  struct Caso {
    void (*guasto)(TpmSostituto::Guasti&);
    std::string testo;
  };
  const std::vector<Caso> casi{
      {[](TpmSostituto::Guasti& g) { g.chiavi_esportabili = true; }, "del TPM e' esportabile"},
      {[](TpmSostituto::Guasti& g) { g.svolge_altro = true; }, "il TPM svolge una chiave diversa"},
  };
  for (const auto& caso : casi) {
    test::Ambiente pc;
    caso.guasto(pc.tpm->guasti());
    auto nucleo = pc.avvia();
    EXPECT_EQ(testo_del_guaio(*nucleo), "aperto");
    EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Dpapi);
    EXPECT_TRUE(contiene(pc.registro(), "la chiave nuova va su DPAPI, il TPM non l'ha presa: ")) << pc.registro();
    EXPECT_TRUE(contiene(pc.registro(), caso.testo)) << pc.registro();
    EXPECT_TRUE(pc.chiavi_nel_tpm().empty());
  }
}

// The store itself, or a link at its name that leads nowhere: either is something at the store's
// name, and no key is made for it.
TEST(Apertura, MissingEnvelopeBesideAStoreIsNeverAnsweredWithANewKey) {
  for (const bool collegamento : {false, true}) {
    SCOPED_TRACE(collegamento ? "a link to nothing at the store's name" : "the store");
    test::Ambiente pc;
    // The returned core is dropped at once; only its effects are wanted, a store, an envelope and
    // one TPM key.
    pc.avvia().reset();
    std::filesystem::remove(pc.percorsi.chiave_avvolta);
    if (collegamento) {
      // std::filesystem::exists follows links and answers false for one whose target is missing. A
      // check made that way would take this folder for a first start and make a new key.
      std::filesystem::remove(pc.percorsi.database);
      std::filesystem::create_symlink(pc.percorsi.cartella / "nessuno.qvdb", pc.percorsi.database);
    }
    auto nucleo = pc.avvia();
    EXPECT_EQ(testo_del_guaio(*nucleo),
              "c'e' il magazzino (" + pc.percorsi.database.string() + ") e non la sua chiave: non se ne fa un'altra");
    EXPECT_FALSE(std::filesystem::exists(pc.percorsi.chiave_avvolta));
    // Opening the database through the link could create its target, so the absence of that file
    // shows the store was not opened.
    EXPECT_FALSE(std::filesystem::exists(pc.percorsi.cartella / "nessuno.qvdb"));
    // The one key is that of the first start: no second was made before the refusal.
    EXPECT_EQ(pc.chiavi_nel_tpm().size(), 1u);
  }
}

// Four failures in a row on one folder, each reached at a later or different step: the TPM key is
// gone, the envelope is too short, the unwrapped key has the wrong length, DPAPI refuses.
TEST(Apertura, UnwrappingFailuresBecomeTheNotReadyText) {
  test::Ambiente pc;
  pc.avvia().reset();
  auto nome = std::get<InvolucroTpm>(involucro_di(pc)).nome;
  ASSERT_TRUE(pc.tpm->cancella_chiave(nome));
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "il TPM non svolge la chiave del magazzino (" + nome + "): la chiave " + nome +
                                              " non c'e' nel TPM (NTE_BAD_KEYSET)");

  // These 14 bytes are recognised as the beginning of an envelope, so the text says truncated; a
  // wrong beginning gets a different text, as the next test shows.
  test::write_file(pc.percorsi.chiave_avvolta, as_bytes("morvane-chiave"));
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "la chiave del magazzino non si legge: involucro della chiave troncato (14 byte)");

  // A DPAPI blob of 31 bytes.
  test::write_file(pc.percorsi.chiave_avvolta, *pc.dpapi->proteggi(Bytes(31, 9)));
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "la chiave svolta non e' di 32 byte");

  // The 31-byte blob is still on disk. The text changes from the length to the DPAPI error because
  // unwrapping comes before the length check.
  pc.dpapi->guasti().svela_fallisce = true;
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "la chiave del magazzino non si svolge: CryptUnprotectData: Accesso negato.");
}

// What is damaged is named, without a path of this machine and without blaming a missing
// key; the opening writes nothing, and a removal can start the PC over where a retry cannot.
TEST(Apertura, DamageIsNamedAndNothingIsWritten) {
  struct Caso {
    const char* guasto;
    void (*guasta)(test::Ambiente&);
    std::string testo;  // the start of the not-ready text; {nome} is the TPM key's name
    // Whether remake_store_key succeeds after the damage. It does for an unrecognisable envelope
    // and for a ruined or empty store, and is refused in the two cases where the TPM fails to
    // unwrap.
    bool si_toglie;
  };
  const std::vector<Caso> casi{
      {"la magia dell'involucro",
       [](test::Ambiente& pc) {
         auto b = test::read_file(pc.percorsi.chiave_avvolta);
         // Flipping one bit of the first byte spoils the recognition and keeps the size, hence the
         // 326 bytes in the text.
         b[0] ^= 0x20;
         test::write_file(pc.percorsi.chiave_avvolta, b);
       },
       "il file chiave.avvolta e' guasto: i suoi 326 byte non sono una chiave di Morvane", true},
      {"il cifrato dell'involucro",
       [](test::Ambiente& pc) {
         auto b = test::read_file(pc.percorsi.chiave_avvolta);
         // Byte 100 lies in the ciphertext: the key's name stays readable and appears in the text,
         // and the failure comes from the TPM.
         b[100] ^= 0x01;
         test::write_file(pc.percorsi.chiave_avvolta, b);
       },
       "il TPM non svolge la chiave del magazzino ({nome}): il cifrato non si svolge con la chiave {nome} del sostituto del TPM: "
       "e' guasto",
       false},
      {"la chiave del TPM",
       [](test::Ambiente& pc) {
         auto nome = std::get<InvolucroTpm>(involucro_di(pc)).nome;
         auto file = pc.cartella.path() / "custodia-sostituta" / "tpm" / (nome + ".pem");
         auto b = test::read_file(file);
         b.resize(b.size() / 2);
         std::filesystem::remove(file);
         test::write_file(file, b);
       },
       "il TPM non svolge la chiave del magazzino ({nome}): il file della chiave {nome} del sostituto del TPM e' guasto", false},
      {"le pagine del magazzino",
       [](test::Ambiente& pc) {
         auto b = test::read_file(pc.percorsi.database);
         // Bytes 8192 to 40959 are overwritten, or up to the end of a shorter file, while the
         // first 8192 stay intact. The store must be at least that long for the range to be valid.
         std::fill(b.begin() + 8192, b.begin() + std::min<std::size_t>(b.size(), 40960), std::uint8_t{0x5A});
         // The empty suffix removes the database itself. The -wal and -shm files go too, since
         // SQLite could otherwise read good pages from the log in place of the damaged ones.
         for (const auto* coda : {"", "-wal", "-shm"}) std::filesystem::remove(pc.percorsi.database.string() + coda);
         test::write_file(pc.percorsi.database, b);
       },
       "il magazzino locale morvane.qvdb e' guasto (SQLite: ", true},
      {"un magazzino di 0 byte",
       [](test::Ambiente& pc) {
         std::filesystem::remove(pc.percorsi.database);
         test::write_file(pc.percorsi.database, {});
       },
       "il magazzino locale morvane.qvdb e' vuoto (0 byte): i dati che teneva non ci sono piu'", true},
  };
  for (const auto& caso : casi) {
    test::Ambiente pc;
    pc.avvia().reset();
    auto nome = std::get<InvolucroTpm>(involucro_di(pc)).nome;
    caso.guasta(pc);
    // Taken after the damage and before the second start, so the comparisons below catch a write
    // made by the opening itself.
    const auto involucro = test::read_file(pc.percorsi.chiave_avvolta);
    const auto magazzino = test::read_file(pc.percorsi.database);
    auto nucleo = pc.avvia();
    auto testo = testo_del_guaio(*nucleo);
    auto atteso = caso.testo;
    // The name can occur twice in a text, so the search starts over until none is left; 6 is the
    // length of the placeholder.
    for (auto at = atteso.find("{nome}"); at != std::string::npos; at = atteso.find("{nome}")) atteso.replace(at, 6, nome);
    EXPECT_TRUE(testo.starts_with(atteso)) << caso.guasto << ": " << testo;
    EXPECT_FALSE(contiene(testo, pc.cartella.path().string())) << caso.guasto << ": " << testo;
    EXPECT_EQ(test::read_file(pc.percorsi.chiave_avvolta), involucro) << caso.guasto;
    EXPECT_EQ(test::read_file(pc.percorsi.database), magazzino) << caso.guasto;
    EXPECT_EQ(pc.chiavi_nel_tpm(), std::vector<std::string>{nome}) << caso.guasto;
    // Called on the core that failed to open. On success that same core must be open, with no
    // further start.
    auto tolto = remake_store_key(*nucleo, true);
    EXPECT_EQ(tolto.has_value(), caso.si_toglie) << caso.guasto << ": " << (tolto ? "" : tolto.error().error);
    if (caso.si_toglie) {
      EXPECT_EQ(testo_del_guaio(*nucleo), "aperto") << caso.guasto;
    }
  }
}

TEST(Apertura, ForeignKeyNamesNeverReachTheTpm) {
  test::Ambiente pc;
  pc.tpm->guasti().assente = true;  // any call that got through would fail otherwise
  const std::string kTesto = "nome di chiave non di Morvane: il TPM non si tocca";
  // Right prefix and right length: the capital letters among the digits are enough to make the
  // name foreign. The other two calls use a name without the prefix.
  EXPECT_EQ(tpm_unwrap(*pc.tpm, "Morvane-magazzino-0123456789ABCDEF0123456789abcdef", Bytes(256)).error(), kTesto);
  EXPECT_EQ(tpm_delete_store_key(*pc.tpm, "altra-chiave").error(), kTesto);
  EXPECT_EQ(tpm_create_and_wrap(*pc.tpm, "altra-chiave", SecretKey32{}).error(), kTesto);
}

TEST(Apertura, AuditorKeysAreCheckedBeforeTheClientOpens) {
  // Blanks around an entry are trimmed and empty entries dropped, so doubled commas do no harm.
  EXPECT_EQ(split_comma_list(" a , ,b,, c "), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(parse_auditor_keys(""), std::vector<Key32>{});
  test::Ambiente pc;
  // One digit short of the 64 that spell a 32-byte key.
  pc.configurazione.auditor = std::string(63, 'a');
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "chiave d'auditor non valida");
}

TEST(Apertura, TheNameListRootsReachTheEngineAndABadOneStopsTheOpening) {
  // The Ed25519 base point: a key that verifies.
  const std::string radice = "5866666666666666666666666666666666666666666666666666666666666666";
  test::Ambiente pc;
  pc.configurazione.elenco = radice + ", " + radice;
  auto piattaforma = pc.piattaforma();
  auto date = std::make_shared<std::vector<Key32>>();
  // Wraps the opener already set and copies the keys out before the configuration is moved on, so
  // the real opening still runs. The shared pointer keeps the copy readable after the call.
  piattaforma.apri_client = [date, apri = piattaforma.apri_client](ConfigurazioneClient c) {
    *date = c.chiavi_elenco;
    return apri(std::move(c));
  };
  EXPECT_EQ(testo_del_guaio(*open_archive_at_start(pc.percorsi, pc.configurazione, piattaforma)), "aperto");
  const auto attesa = from_hex_fixed<32>(radice).value();
  // The root given twice arrives twice: the list is neither sorted out nor shortened.
  EXPECT_EQ(*date, (std::vector<Key32>{attesa, attesa}));
  // Too short, then the right length without hex digits, then a good root followed by a bad one: a
  // single bad entry refuses the whole list.
  for (const std::string& bad : {std::string(63, '5'), std::string(64, 'z'), radice + ",ab"}) {
    test::Ambiente altro;
    altro.configurazione.elenco = bad;
    EXPECT_EQ(testo_del_guaio(*altro.avvia()), "chiave dell'elenco dei nomi non valida") << bad;
  }
}

TEST(Apertura, PassphraseEnvelopeWaitsWithoutDerivingAKey) {
  test::Ambiente pc;
  pc.avvia().reset();
  // A header that could never open: the start must not try.
  auto finto = seal_involucro_v4(test::read_file(pc.percorsi.chiave_avvolta), as_bytes("x"), std::array<std::uint8_t, 16>{});
  ASSERT_TRUE(finto);
  test::write_file(pc.percorsi.chiave_avvolta, *finto);
  auto nucleo = pc.avvia();
  EXPECT_EQ(testo_del_guaio(*nucleo), "l'archivio di questo PC aspetta la passphrase");
  // The TPM envelope is now sealed inside the passphrase one, so the start cannot tell which
  // custody lies beneath.
  EXPECT_EQ(*nucleo->custodia.lock(), Custodia::Ignota);
}

TEST(Apertura, OrphanMarkerDeletesEarlierTpmKeysOrStays) {
  test::Ambiente pc;
  pc.avvia().reset();
  auto nome = std::get<InvolucroTpm>(involucro_di(pc)).nome;
  // A well-formed name that the envelope does not use, as an earlier store key would have.
  ASSERT_TRUE(pc.tpm->crea_chiave("Morvane-magazzino-ffffffffffffffffffffffffffffffff"));
  test::write_file(pc.percorsi.passphrase_orfane, as_bytes("in corso\n"));

  // A failed listing must not stop the opening. The marker stays on disk, which is what makes the
  // next start try the removal again.
  pc.tpm->guasti().elenco_fallisce = true;
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "aperto");
  EXPECT_TRUE(contiene(pc.registro(), "passphrase: le chiavi di Morvane nel TPM non si elencano: NCryptEnumKeys: 0x80090020"));
  EXPECT_TRUE(std::filesystem::exists(pc.percorsi.passphrase_orfane));

  pc.tpm->guasti().elenco_fallisce = false;
  EXPECT_EQ(testo_del_guaio(*pc.avvia()), "aperto");
  // The key named by the current envelope is spared; deleting it as well would leave the store
  // without a way to open.
  EXPECT_EQ(pc.chiavi_nel_tpm(), std::vector<std::string>{nome});
  EXPECT_FALSE(std::filesystem::exists(pc.percorsi.passphrase_orfane));
  EXPECT_TRUE(contiene(pc.registro(), "passphrase: le chiavi di prima non sono piu' nel TPM"));
}

}  // namespace
}  // namespace qv::desktop
