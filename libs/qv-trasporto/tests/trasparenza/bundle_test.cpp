/*
 * Runs fetch_key_bundles against the running test service and pins what an honest reply yields,
 * which error each kind of tampering gives, and which log requests are made. The fixture registers
 * the accounts and publishes prekeys, then takes the auditors' keys and clears the record of
 * requests. Tests bend the service through its controls, by altering the reply, freezing the
 * auditors or splitting the log, and then fetch and compare the error's code and text.
 */
#include "qv/trasporto/trasparenza/bundle.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "qv/crypto/hex.hpp"
#include "servizio_vero.hpp"

namespace qv::trasporto {
namespace {

using protocol::KeyBundleResponse;
using servizio::prova::AccountDiProva;

// alice's two devices both publish prekeys, so an honest fetch gives two bundles. bruno is
// registered without prekeys and supplies the wrong account for the altered replies.
struct BundleTest : ::testing::Test {
  BundleTest() : alice("alice", 2), bruno("bruno") {
    alice.registra(s.servizio.stato());
    bruno.registra(s.servizio.stato());
    for (std::size_t i = 0; i < alice.dispositivi.size(); ++i) EXPECT_TRUE(s.pubblica(*s.client, alice, i));
    auditori = s.servizio.stato().chiavi_auditori();
    // Last, so that viste() begins with the test's own requests and not with the uploads above.
    s.servizio.stato().controlli().azzera();
  }

  // The default of two attestations is met exactly, since the service has two auditors.
  std::expected<VerifiedKeyBundles, ErroreApi> chiedi(std::optional<CheckpointKt> checkpoint = std::nullopt,
                                                      std::uint64_t richieste = 2) {
    return s.corri(fetch_key_bundles(std::move(checkpoint), *s.client, auditori, "alice", std::nullopt, richieste));
  }

  std::vector<std::string> viste() { return s.servizio.stato().controlli().viste(); }

  prova::ServizioVero s;
  AccountDiProva alice;
  AccountDiProva bruno;
  std::vector<Key32> auditori;
};

TEST_F(BundleTest, AnHonestReplyIsAcceptedWhole) {
  auto r = chiedi();
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->bundles.size(), 2u);
  EXPECT_EQ(r->device_list, alice.elenco);
  EXPECT_EQ(r->tree_size, s.servizio.stato().dimensione_registro());
  EXPECT_FALSE(r->consistent_with_checkpoint);
  EXPECT_FALSE(r->senza_auditor);
  EXPECT_FALSE(r->access_key);
  EXPECT_EQ(viste(), (std::vector<std::string>{"GET /v1/keys/-", "GET /v1/kt/sth"}));

  // A later fetch against the checkpoint of the first, after the log has grown.
  AccountDiProva carla("carla");
  // Makes the log larger than the checkpoint, so the fetch has to prove that the served tree
  // extends the old one instead of just comparing roots.
  carla.registra(s.servizio.stato());
  auto dopo = chiedi(CheckpointKt{r->tree_size, r->root});
  ASSERT_TRUE(dopo) << dopo.error().text();
  EXPECT_TRUE(dopo->consistent_with_checkpoint);
  EXPECT_GT(dopo->tree_size, r->tree_size);
}

TEST_F(BundleTest, WithoutAuditorsTheAttestationIsSkippedAndSaidSo) {
  // One attestation is asked for, yet with no auditor keys the fetch succeeds without requesting
  // the signed heads; senza_auditor is what tells the caller.
  auto r = s.corri(fetch_key_bundles(std::nullopt, *s.client, {}, "alice", std::nullopt, 1));
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_TRUE(r->senza_auditor);
  EXPECT_EQ(viste(), std::vector<std::string>{"GET /v1/keys/-"});
}

// codice must match exactly but testo only as a prefix, so an empty testo checks the code alone.
struct Guasto {
  std::string nome;
  std::function<void(KeyBundleResponse&, BundleTest&)> ritocco;
  std::string codice;
  std::string testo;
};

TEST_F(BundleTest, EachStepRefusesWithItsOwnError) {
  const auto altra_voce = [](KeyBundleResponse& r, BundleTest&) { r.kt_entry.label = protocol::kt_username_label("bruno"); };
  const std::vector<Guasto> casi{
      {"2 radice non esadecimale", [](KeyBundleResponse& r, BundleTest&) { r.kt_root[0] = 'z'; }, "key_transparency",
       "radice non esadecimale"},
      {"2 radice corta", [](KeyBundleResponse& r, BundleTest&) { r.kt_root.resize(62); }, "key_transparency",
       "radice di lunghezza sbagliata"},
      {"3 altro utente", altra_voce, "key_transparency", "la voce del log e di un altro utente"},
      {"3 prima dei bundle vuoti",
       [&](KeyBundleResponse& r, BundleTest& t) {
         // Two faults at once: the wrong label must be reported, not the empty list, which fixes
         // the order of the two checks.
         altra_voce(r, t);
         r.bundles.clear();
       },
       "key_transparency", "la voce del log e di un altro utente"},
      {"3 altra specie",
       [](KeyBundleResponse& r, BundleTest& t) { r.kt_entry.label = {protocol::KtLabel::Aci{t.alice.indirizzo.aci}}; },
       "key_transparency", "la voce del log e di un altro utente"},
      {"4 nessun bundle", [](KeyBundleResponse& r, BundleTest&) { r.bundles.clear(); }, "key_transparency",
       "nessun bundle: il destinatario non ha dispositivi utilizzabili"},
      {"5 inclusione", [](KeyBundleResponse& r, BundleTest&) { r.kt_proof.path.front()[0] ^= 1; }, "key_transparency",
       "prova di key transparency non valida: "},
      {"8 firma dell'elenco", [](KeyBundleResponse& r, BundleTest&) { r.device_list.signature[0] ^= 1; },
       "elenco_dispositivi", ""},
      {"9.1 altro account",
       [](KeyBundleResponse& r, BundleTest& t) { r.bundles.back().address = t.bruno.indirizzo; }, "elenco_dispositivi",
       "un bundle e di un altro account"},
      {"9.2 non elencato", [](KeyBundleResponse& r, BundleTest&) { r.bundles.back().device = Uuid::random(); },
       "elenco_dispositivi", "un bundle appartiene a un dispositivo revocato o non elencato"},
      {"9.3 identita", [](KeyBundleResponse& r, BundleTest&) { r.bundles.back().identity.dh[0] ^= 1; },
       "elenco_dispositivi",
       "l'identita di un bundle non e quella che l'elenco firmato attribuisce a quel dispositivo"},
      {"9.4 prechiave sostituita",
       [](KeyBundleResponse& r, BundleTest&) {
         // The signature stays as it was and no longer covers the new key.
         r.bundles.back().signed_prekey.public_key = crypto::x25519_public(servizio::prova::seme_casuale());
       },
       "key_transparency", "bundle non fidato: bundle di prekey non fidato"},
      {"9.4 KEM sostituita",
       [](KeyBundleResponse& r, BundleTest&) { r.bundles.back().kem_prekey.public_key.back() ^= 1; },
       "key_transparency", "bundle non fidato: bundle di prekey non fidato"},
      {"10 chiave del log assente",
       [](KeyBundleResponse& r, BundleTest& t) {
         const auto& d = t.alice.dispositivi[1];
         // The list is validly signed by the first device but names only the second, so its
         // signature holds while the identity registered in the log is missing from it.
         r.device_list = protocol::sign_device_list(t.alice.indirizzo, 2, {{d.id, d.identita, "prova", 1000, std::nullopt, 0, 0}},
                                                    2000, t.alice.dispositivi[0].firma);
         // The first device's bundle has to go as well: it is no longer listed and would be
         // refused as such before the check this case is after.
         r.bundles.erase(r.bundles.begin());
       },
       "key_transparency", "l'elenco dei dispositivi non contiene l'identita registrata nel log"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // The hook refers to c, so it is good only within this turn of the loop; the next turn
    // installs its own before it fetches.
    s.servizio.stato().controlli().ritocca_chiavi([&](KeyBundleResponse& r) { c.ritocco(r, *this); });
    auto r = chiedi();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codice(), c.codice);
    EXPECT_TRUE(r.error().testo.starts_with(c.testo)) << r.error().text();
  }
}
// GCC 12 at -O2 reports a false maybe-uninitialized member in the temporaries of this table.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

TEST_F(BundleTest, TheCheckpointIsCheckedBeforeAnyLogRequest) {
  const auto servita = chiedi();
  ASSERT_TRUE(servita);
  struct Caso {
    std::string nome;
    CheckpointKt checkpoint;
    std::string codice;
    std::string testo;
  };
  // 64 hexadecimal digits make a well-formed 32-byte root, so this case gets past parsing and
  // fails on the comparison.
  const std::string altra_radice(64, 'a');
  const std::vector<Caso> casi{
      {"6.1 radice del checkpoint", {1, "xyz"}, "key_transparency", "radice non esadecimale"},
      {"6.2 checkpoint piu grande", {servita->tree_size + 5, servita->root}, "registro_ripartito", ""},
      {"6.3 stessa dimensione, altra radice", {servita->tree_size, altra_radice}, "key_transparency",
       "il server presenta due radici diverse per la stessa dimensione"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    s.servizio.stato().controlli().azzera();
    auto r = chiedi(c.checkpoint);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().codice(), c.codice);
    EXPECT_TRUE(r.error().testo.starts_with(c.testo)) << r.error().text();
    // The bundle request alone: a bad checkpoint is refused before the signed heads or a
    // consistency proof are asked for.
    EXPECT_EQ(viste(), std::vector<std::string>{"GET /v1/keys/-"});
  }
  s.servizio.stato().controlli().azzera();
  auto ripartito = chiedi(CheckpointKt{servita->tree_size + 5, servita->root});
  // The served size comes first, then the remembered one: with 4 entries served, the pieces are
  // "4" and "9".
  EXPECT_EQ(ripartito.error().pezzi(),
            (std::vector<std::string>{std::to_string(servita->tree_size), std::to_string(servita->tree_size + 5)}));

  // The same size and root: no consistency request either.
  s.servizio.stato().controlli().azzera();
  auto uguale = chiedi(CheckpointKt{servita->tree_size, servita->root});
  ASSERT_TRUE(uguale) << uguale.error().text();
  EXPECT_TRUE(uguale->consistent_with_checkpoint);
  EXPECT_EQ(viste(), (std::vector<std::string>{"GET /v1/keys/-", "GET /v1/kt/sth"}));
}
#pragma GCC diagnostic pop

TEST_F(BundleTest, TooFewAttestationsRefuseTheBundles) {
  // Three are asked for where two auditors exist. The fetch does not lower the demand to the
  // number of known auditors, so it fails although both have attested.
  auto r = chiedi(std::nullopt, 3);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codice(), "key_transparency");
  EXPECT_TRUE(r.error().testo.starts_with("attestazioni insufficienti: 2 auditor su 2 conosciuti")) << r.error().testo;
}

TEST_F(BundleTest, ASplitViewFailsTheFetch) {
  // The other view keeps alice's entries and swaps what follows, at the size the auditors saw.
  const std::uint64_t n = s.servizio.stato().dimensione_registro();
  std::vector<protocol::LogEntry> altre;
  // Filling positions 2 to n - 1 brings the other log to the same size n; with n = 4 that is two
  // entries. At equal sizes the auditor's signed root can be compared directly with the served
  // one, which is the error expected below.
  for (std::uint64_t i = 2; i < n; ++i) altre.push_back({Key32{}, protocol::kt_username_label("finto"), i});
  s.servizio.stato().dividi_registro(2, altre);
  auto divisa = prova::client_per(s.servizio.indirizzo_della_vista_divisa(), s.servizio.ca_pem());
  // The inclusion proof is good in this view, so the refusal comes from the auditors' heads, even
  // with a single attestation required.
  auto r = s.corri(fetch_key_bundles(std::nullopt, *divisa, auditori, "alice", std::nullopt, 1));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().codice(), "key_transparency");
  EXPECT_EQ(r.error().testo,
            "un auditor conosciuto contraddice l'albero servito: verifica di key transparency fallita: prova di key "
            "transparency non valida: l'auditor ha firmato una radice diversa da quella servita: vista divisa");
}

TEST_F(BundleTest, AnEntryBeyondEveryAttestedHeadWaitsForTheAuditors) {
  const auto chiedi_carla = [&] {
    return s.corri(fetch_key_bundles(std::nullopt, *s.client, auditori, "carla", std::nullopt, 2));
  };
  const std::uint64_t attestate = s.servizio.stato().dimensione_registro();
  // Frozen before carla registers, so that her entry lies past the last head the auditors signed.
  s.servizio.stato().controlli().congela_auditori(true);
  AccountDiProva carla("carla");
  carla.registra(s.servizio.stato());
  ASSERT_TRUE(s.pubblica(*s.client, carla, 0));
  auto congelata = chiedi_carla();
  ASSERT_FALSE(congelata);
  // A late attestation is reported under a different code from a failed proof, and its text says
  // that a later try may succeed.
  EXPECT_EQ(congelata.error().codice(), "rete");
  EXPECT_EQ(congelata.error().testo,
            fmt::format("la voce del registro (posizione {}) non e ancora attestata da un auditor (attestate {} voci): "
                        "si riprova piu tardi",
                        attestate + 1, attestate));

  // Once the auditors sign again, the next head covers carla's entry.
  s.servizio.stato().controlli().congela_auditori(false);
  AccountDiProva dario("dario");
  dario.registra(s.servizio.stato());
  auto attestata = chiedi_carla();
  ASSERT_TRUE(attestata) << attestata.error().text();
  EXPECT_EQ(attestata->device_list, carla.elenco);
}

// Without a setting, half the auditors are needed, rounded up: 2 of 3, and 2 of 4. An explicit
// setting is kept between 1 and the number of auditors, so with three of them 0 becomes 1, 9
// becomes 3 and 2 stays.
TEST(AttestazioniRichiesteTest, TheSettingIsClampedAndHalfIsTheDefault) {
  EXPECT_EQ(required_attestations(std::nullopt, 3), 2u);
  EXPECT_EQ(required_attestations(std::nullopt, 4), 2u);
  EXPECT_EQ(required_attestations(0, 3), 1u);
  EXPECT_EQ(required_attestations(9, 3), 3u);
  EXPECT_EQ(required_attestations(2, 3), 2u);
}

}  // namespace
}  // namespace qv::trasporto
