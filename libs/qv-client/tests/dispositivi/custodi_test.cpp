/*
 * Covers the recovery PIN's custodians: deriving their keys from the account seed, choosing the
 * signing key and the connection, naming failures, and running enrolment and PIN evaluation over
 * the network. The first tests call the helpers directly. The TreCustodi tests start a main
 * service that issues vouchers and three more services that accept them, then compare the client's
 * key with one computed from the custodians' own state. Enrolment has to precede evaluation, and
 * custodians are addressed by index 0 to 2.
 */
#include "dispositivi/custodi.hpp"

#include "con_servizio.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/oprf.hpp"
#include "qv/crypto/ristretto.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

SecretKey32 random_seed() {
  SecretKey32 k;
  system_random().fill(k.mut());
  return k;
}

TEST(CustodianKeys, DerivedFromTheAccountSeedUnderTheGuardSalt) {
  const SecretKey32 seed = random_seed();
  // Derived again step by step: HKDF-extract with the salt, then the labelled MAC over the index.
  const Digest32 prk = crypto::hmac_sha256(as_bytes("vorbane/guardia"), seed.view());
  for (std::uint8_t i = 0; i < 3; ++i) {
    const std::uint8_t data[] = {i};
    const std::uint8_t zero[] = {0};
    const std::uint8_t one[] = {1};
    // This is the first HKDF-expand block: the info is label, a zero byte and the index, and the
    // closing 1 is the block counter. For index 2 the bytes after the label are 00 02 01. One
    // block gives the 32 bytes a seed needs.
    const Digest32 expected = crypto::hmac_sha256_concat(prk, {as_bytes("morvane/v1/custode-azzera"), zero, data, one});
    EXPECT_EQ(custodian_key_pair(seed, i).seme.expose(), expected);
  }
  EXPECT_EQ(custodian_key_pair(seed, 1).pubblica, custodian_key_pair(seed, 1).pubblica);
  EXPECT_NE(custodian_key_pair(seed, 0).pubblica, custodian_key_pair(seed, 1).pubblica);
}

TEST(CustodianKeys, TheVoucherChoosesTheSigningKey) {
  const ChiaveEd25519 root = ed25519_from_seed(random_seed());
  const std::vector<std::string> keys = {to_hex(custodian_key_pair(root.seme, 0).pubblica),
                                         to_hex(custodian_key_pair(root.seme, 1).pubblica)};
  protocol::BuonoCustode buono;
  buono.custode = 1;
  buono.sessione = keys[1];
  // The voucher names custodian 1 and its session key equals keys[1], so the key derived for index
  // 1 signs.
  EXPECT_EQ(custodian_signing_key(RadiceConAzzeramenti{root, keys}, buono).pubblica, custodian_key_pair(root.seme, 1).pubblica);
  buono.sessione = keys[0];
  // keys[0] is a known key but sits in the slot of custodian 0. For custodian 1 it does not match,
  // and the root signs.
  EXPECT_EQ(custodian_signing_key(RadiceConAzzeramenti{root, keys}, buono).pubblica, root.pubblica);
  buono.custode = 2;
  // Only two keys are listed, so index 2 lies past the end and must fall back to the root without
  // reading the list there.
  EXPECT_EQ(custodian_signing_key(RadiceConAzzeramenti{root, keys}, buono).pubblica, root.pubblica);
  EXPECT_EQ(custodian_signing_key(root, buono).pubblica, root.pubblica);
}

TEST(CustodianKeys, FailuresNameTheCustodian) {
  // A network failure, a 403 and a 404 each turn into an error of their own that carries the
  // custodian's index.
  EXPECT_EQ(custodian_error(2, errore<Codice::rete>("spento")),
            errore<Codice::custode_non_risponde>(std::uint8_t{2}, "spento"));
  EXPECT_EQ(custodian_error(1, errore<Codice::server>(std::uint16_t{403}, "no")), errore<Codice::tentativi_finiti>(std::uint8_t{1}));
  EXPECT_EQ(custodian_error(0, errore<Codice::server>(std::uint16_t{404}, "no")),
            errore<Codice::iscrizione_da_rifare>(std::uint8_t{0}));
  // A 500 has no special meaning here: it is reported as a custodian that does not answer, with
  // status and text kept in brackets at the end of the message.
  const ClientError altro = custodian_error(0, errore<Codice::server>(std::uint16_t{500}, "guasto"));
  EXPECT_EQ(error_text(altro),
            "il custode 0 non risponde: il recupero non e possibile in questo momento. Nessun tentativo e stato speso, "
            "riprova piu tardi. (500: guasto)");
  // An error that is neither network nor server passes through unchanged, without an index.
  EXPECT_EQ(custodian_error(0, errore<Codice::non_registrato>()), errore<Codice::non_registrato>());
}

TEST(CustodianClient, TheLayoutAndTheIndexChooseTheConnection) {
  Client client = apri(config_di_prova());
  Engine& engine = test_engine(client);
  // The third row depends on this: layout 1 fails there because no custodians are configured, not
  // because of its index.
  ASSERT_TRUE(engine.custodians.empty());
  const struct {
    const char* nome;
    std::uint8_t assetto;
    std::uint8_t custode;
    std::string errore;
  } casi[] = {
      {"the service itself", 0, 2, ""},
      {"an index past the three", 0, 3, "indice del custode non valido"},
      {"three custodians asked, none configured", 1, 0,
       "questo recupero richiede i tre custodi separati: aggiorna la configurazione dell'app"},
      {"a layout from a newer version", 2, 0, "assetto del recupero non supportato: aggiorna l'app"},
  };
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    auto scelto = custodian_client(engine, c.assetto, c.custode);
    if (c.errore.empty()) {
      ASSERT_TRUE(scelto);
      // Compares pointers: layout 0 must hand out the engine's existing connection to the service,
      // not a new one.
      EXPECT_EQ(*scelto, engine.net.get());
      continue;
    }
    ASSERT_FALSE(scelto);
    EXPECT_EQ(scelto.error(), errore<Codice::backup>(c.errore));
  }
}

TEST(CustodianKeys, ThePinIsNormalised) {
  // Runs of blanks, tabs, newlines and the no-break space shrink to one space, the ends are
  // trimmed and capitals lowered. Accents stay, so "À" becomes "à" and not "a". The key is
  // computed from this form, and changing the rule would give a different key for the same typed
  // PIN.
  EXPECT_EQ(normalise_pin("  Gatto \t NERO\u00a0 sul\ntetto  "), "gatto nero sul tetto");
  EXPECT_EQ(normalise_pin("ÀNCORA"), "àncora");
  EXPECT_EQ(normalise_pin(" \t "), "");
}

TEST(CurrentEnrolments, AnUnreadableRecordIsReplacedAndTheOrderCounts) {
  Client client = apri(config_di_prova());
  // The record is not JSON, so it cannot be parsed and merged; the setter must overwrite it
  // instead of failing.
  write_meta(client, "iscrizioni_ai_custodi", "non json");
  const std::vector<protocol::Iscrizione> nuove = {{0, 1, "a", true}, {1, 1, "b", true}};
  ASSERT_TRUE(set_iscrizioni_attuali(test_engine(client), nuove));
  auto read = [&] {
    auto store = test_engine(client).store.lock();
    auto value = store::meta_get(*store, "iscrizioni_ai_custodi");
    return *protocol::parse_iscrizioni_ai_custodi(std::string_view(reinterpret_cast<const char*>((*value)->data()), (*value)->size()));
  };
  EXPECT_EQ(read(), (protocol::IscrizioniAiCustodi{nuove, {}}));
  const std::vector<protocol::Iscrizione> rovesciate = {nuove[1], nuove[0]};
  ASSERT_TRUE(set_iscrizioni_attuali(test_engine(client), rovesciate));
  // The same two enrolments in reverse are stored as given. A setter that compared them as a set
  // would see no change and keep the old order.
  EXPECT_EQ(read().attuali, rovesciate);
}

// Three custodians, each a service of its own that trusts the same voucher key.
struct TreCustodi : ::testing::Test {
  // The voucher key given to the main service and to the custodians is the same, which lets a
  // custodian check a voucher it did not issue.
  static servizio::OpzioniServizio con_i_buoni(const SecretKey32& chiave) {
    servizio::OpzioniServizio o;
    o.stato.chiave_dei_buoni = chiave;
    return o;
  }
  // Declared before servizio and custodi, whose initialisers read it.
  SecretKey32 chiave_dei_buoni = random_seed();
  servizio::Servizio servizio{con_i_buoni(chiave_dei_buoni)};
  std::array<std::unique_ptr<servizio::Servizio>, 3> custodi{std::make_unique<servizio::Servizio>(con_i_buoni(chiave_dei_buoni)),
                                                             std::make_unique<servizio::Servizio>(con_i_buoni(chiave_dei_buoni)),
                                                             std::make_unique<servizio::Servizio>(con_i_buoni(chiave_dei_buoni))};
  TemporaryFolder cartella;
  // Each service has a CA of its own, so the client trusts the four certificates joined in one PEM
  // text. Leaving one out would make the TLS connection to that service fail.
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db",
                                           {custodi[0]->indirizzo(), custodi[1]->indirizzo(), custodi[2]->indirizzo()}),
                                servizio.ca_pem() + custodi[0]->ca_pem() + custodi[1]->ca_pem() + custodi[2]->ca_pem());
  const protocol::IdentityAddress address{protocol::RealmId::public_realm(), Uuid::random()};
  const SecretKey32 seed = random_seed();
  std::vector<std::string> chiavi;
  std::vector<protocol::BuonoCustode> buoni;


  // Issues one voucher per custodian, tied to its index, a pseudonym and the session key derived
  // for that index, with a time limit ten minutes ahead (600 000 ms). The key is pushed first
  // because chiavi.back() goes into the voucher.
  void SetUp() override {
    for (std::uint8_t i = 0; i < 3; ++i) {
      chiavi.push_back(to_hex(custodian_key_pair(seed, i).pubblica));
      buoni.push_back(servizio.stato().emetti_buono(i, "pseudo-" + std::to_string(i), chiavi.back(),
                                                    servizio.stato().ora_ms() + 600'000));
    }
  }

  // The PIN key as the three custodians' own keys give it.
  SecretKey32 expected_key(std::string_view pin) {
    // Repeats the computation without the client: label, address and PIN are hashed to input,
    // input is mapped to a group element, the three custodians evaluate it, and the finalising
    // hash joins the results. The PIN is hashed as it stands, so callers pass the normalised form.
    crypto::Sha256 h;
    h.update(as_bytes("morvane/v1/recovery/pin"));
    h.update(as_bytes(protocol::address_to_text(address)));
    h.update(as_bytes(pin));
    const Digest32 input = h.finish();
    // ristretto_from_uniform takes 64 uniform bytes, which is what SHA-512 yields.
    const Key32 p = crypto::ristretto_from_uniform(crypto::sha512_of_parts({as_bytes("morvane/v1/oprf/hash-to-group"), input}));
    std::vector<Key32> evaluated;
    for (std::uint8_t i = 0; i < 3; ++i) evaluated.push_back(*custodi[i]->stato().valuta_per_prova(i, p));
    return crypto::oprf_finalize(input, evaluated);
  }

  std::expected<SecretKey32, ClientError> evaluate(std::string_view pin) {
    return run(client, evaluate_pin(test_engine(client), buoni, 1, seed, chiavi, address, pin));
  }

  // Takes the service to look at, since the tests must tell the custodians apart, and finds the
  // path anywhere in a log entry, so no method is needed.
  bool asked(servizio::Servizio& s, std::string_view path) {
    const auto viste = s.stato().controlli().viste();
    return std::any_of(viste.begin(), viste.end(), [&](const std::string& v) { return v.find(path) != std::string::npos; });
  }
};

TEST_F(TreCustodi, EnrolmentThenTheEvaluatedPinGivesTheKeyOfAllThree) {
  auto iscrizioni = run(client, enrol_at_custodians(test_engine(client), buoni, 1, seed));
  ASSERT_TRUE(iscrizioni) << error_text(iscrizioni.error());
  ASSERT_EQ(iscrizioni->size(), 3u);
  for (std::uint8_t i = 0; i < 3; ++i) {
    EXPECT_EQ((*iscrizioni)[i], (protocol::Iscrizione{i, 1, "pseudo-" + std::to_string(i), true}));
    EXPECT_TRUE(asked(*custodi[i], "/v1/custode/iscrivi"));
  }
  // With layout 1 the main service only issues vouchers; no custodian request may reach it.
  EXPECT_FALSE(asked(servizio, "/v1/custode/"));

  auto key = evaluate("  Gatto   NERO ");
  ASSERT_TRUE(key) << error_text(key.error());
  // The PIN was typed with capitals and extra spaces, yet its key equals the one for "gatto nero":
  // evaluate_pin normalises before hashing.
  EXPECT_EQ(*key, expected_key("gatto nero"));
  EXPECT_EQ(*evaluate("gatto nero"), *key);
  EXPECT_NE(*evaluate("gatto bianco"), *key);
}

TEST_F(TreCustodi, AnEvaluationBeforeEnrolmentIsUnknownToTheCustodian) {
  auto key = evaluate("gatto nero");
  ASSERT_FALSE(key);
  // The error names custodian 0 because it is asked first and its refusal ends the run.
  EXPECT_EQ(key.error(), errore<Codice::iscrizione_da_rifare>(std::uint8_t{0}));
}

TEST_F(TreCustodi, ARefusalEndsTheRunAtThatCustodian) {
  ASSERT_TRUE(run(client, enrol_at_custodians(test_engine(client), buoni, 1, seed)));
  // Clears the logs after enrolment, so that the checks below see only what the evaluation sent.
  for (auto& c : custodi) c->stato().controlli().azzera();
  custodi[1]->stato().controlli().imponi({"/v1/custode/valuta", 403, "tentativi_finiti", "finiti", 1});
  auto key = evaluate("gatto nero");
  ASSERT_FALSE(key);
  EXPECT_EQ(key.error(), errore<Codice::tentativi_finiti>(std::uint8_t{1}));
  EXPECT_TRUE(asked(*custodi[0], "/v1/custode/valuta"));
  // Custodian 2 comes after the refusal at 1 and must not be contacted, since the key needs all
  // three answers and could no longer be completed.
  EXPECT_FALSE(asked(*custodi[2], "/v1/custode/valuta"));
}

TEST_F(TreCustodi, AnAnswerWithoutTheElementIsUnreadable) {
  ASSERT_TRUE(run(client, enrol_at_custodians(test_engine(client), buoni, 1, seed)));
  custodi[0]->stato().controlli().imponi({"/v1/custode/valuta", 200, "x", "y", 1});
  auto key = evaluate("gatto nero");
  ASSERT_FALSE(key);
  // Status 200 alone is not enough. An answer without the evaluated element is reported like a
  // silent custodian, and the text tells the two apart.
  EXPECT_EQ(key.error().codice(), Codice::custode_non_risponde);
  EXPECT_TRUE(error_text(key.error()).find("risposta illeggibile") != std::string::npos);
}

TEST_F(TreCustodi, AForgedVoucherIsRefusedByTheCustodian) {
  // Alters the voucher after it was issued for "pseudo-0", so its contents no longer match what
  // the voucher key vouched for.
  buoni[0].pseudonimo = "altro";
  auto iscrizioni = run(client, enrol_at_custodians(test_engine(client), buoni, 1, seed));
  ASSERT_FALSE(iscrizioni);
  // This refusal surfaces as custode_non_risponde, not as used-up attempts or a missing enrolment.
  EXPECT_EQ(iscrizioni.error().codice(), Codice::custode_non_risponde);
}

}  // namespace
}  // namespace qv::client::test
