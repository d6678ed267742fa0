/*
 * Tests the re-entry with a recovery sheet that also replaces the account key. When the sheet's
 * reserve is the one the chain was armed with, the custodians are asked, the new key and reserve
 * go to the service in a deposit made by the export writer, and /v1/rientro rotates the account;
 * otherwise the device re-enters under the old key. The fixture prepares the armed chain and an
 * old custodian enrolment to be withdrawn. Further tests plant refusals at the announcement and at
 * the request, kill a child at successive steps, and feed the refusal parser bare replies without
 * a service.
 */
#include "dispositivi/rotazione.hpp"

#include <algorithm>

#include "../chiavi/prova_chiavi.hpp"
#include "con_servizio.hpp"
#include "dispositivi/artefatto.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/guardia.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/protocol/comune/service_transcripts.hpp"
#include "qv/protocol/servizio/custodi_e_collegamento.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "uccisione.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Writes what it is handed in place of the export library's container, and keeps it.
class ScrittoreDiProva final : public ScrittoreDiEsportazione {
 public:
  // The secret key is left unnamed because it is not used. The result is built only from the salt
  // and the device id, both kept here, so a test can rebuild the same bytes and compare them with
  // what the service stored.
  std::expected<Bytes, std::string> write_identity_artefact(const IntestazioneArtefatto& header, const SecretKey32&,
                                                            const FrameIdentita& frame) override {
    headers.push_back(header);
    frames.push_back(frame);
    const std::string text = "MORVANE-EXPORT" + header.salt + frame.device;
    return Bytes(text.begin(), text.end());
  }
  std::vector<IntestazioneArtefatto> headers;
  std::vector<FrameIdentita> frames;
};

// Reads the list from the service's state, past any copy the client has cached; a reply that is
// not a list gives nullopt.
std::optional<protocol::SignedDeviceList> served_list(servizio::Servizio& s, const std::string& username) {
  auto r = s.stato().gestisci({"GET", "/v1/devices", "", {{"x-qv-utente", username}}, ""});
  auto list = protocol::json::from_json<protocol::SignedDeviceList>(r.corpo);
  if (!list) return std::nullopt;
  return std::move(*list);
}

// Arms the account's chain with a fresh reserve, whose seed it gives.
SecretKey32 arm_chain(servizio::Servizio& s, const AccountProprio& a) {
  SecretKey32 reserve = servizio::prova::seme_casuale();
  // The act continues from the chain's starting head, which is derived from the address and the
  // account's verifying key, and it is signed with the account's seed. The reserve it names is the
  // one a sheet must later match.
  auto arma = protocol::make_chain_act(a.address, 0, protocol::catena_partenza(a.address, a.identity.verifying).head,
                                       protocol::SpecieAtto::Armamento, a.identity, s.stato().ora_ms(), nullptr, nullptr,
                                       a.seed, reserve);
  // Throws instead of using ASSERT, which cannot be used in a function that returns a value.
  if (auto ok = s.stato().prolunga_catena(a.address, {arma}); !ok) throw std::runtime_error(ok.error());
  return reserve;
}

// The request must match in full, method and path, as in "POST /v1/rientro". It finds requests
// only since the controls were last cleared.
bool seen(servizio::Servizio& s, std::string_view request) {
  const auto viste = s.stato().controlli().viste();
  return std::find(viste.begin(), viste.end(), request) != viste.end();
}

// Every sheet here has the same PIN words. What decides whether a rotation can happen is the
// reserve, which must be the chain's.
MaterialeDelRientro sheet_of(const SecretKey32& reserve, const SecretKey32& recovery, protocol::BuonoCustode buono) {
  MaterialeDelRientro m;
  m.proof_kind = 0;
  m.riserva = ed25519_from_seed(reserve);
  m.pin = "quattro parole del foglio";
  m.buono_di_recupero = std::move(buono);
  m.chiave_di_recupero = ed25519_from_seed(recovery);
  return m;
}

// An account whose chain is armed with a reserve, an old enrolment at custodian 0 under the
// account key's reset key, and the sheet's voucher and recovery key.
struct RientroRuotato : ::testing::Test {
  // Member order matters: the account needs the client, and arming the chain needs both the
  // service and the account.
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client{open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem())};
  AccountProprio account = create_own_account(servizio, client, "ilde");
  SecretKey32 riserva = arm_chain(servizio, account);
  SecretKey32 recupero = servizio::prova::seme_casuale();
  std::shared_ptr<ScrittoreDiProva> scrittore = std::make_shared<ScrittoreDiProva>();
  protocol::BuonoCustode vecchio;

  RientroRuotato() {
    stato_di(engine().dispositivi).esportazione = scrittore;
    // The custodian key follows from the account seed and the custodian's number, so the
    // end-to-end test can derive it again to sign a second withdrawal.
    const ChiaveEd25519 chiave_vecchia = custodian_key_pair(account.seed, 0);
    vecchio = servizio.stato().emetti_buono(0, "vecchio", to_hex(chiave_vecchia.pubblica), far());
    const std::uint64_t at = servizio.stato().ora_ms();
    // The same time goes into the request and into the signed transcript; the two have to agree
    // for the signature to hold.
    const protocol::CustodeIscriviRequest iscrivi{
        vecchio, at, crypto::ed25519_sign(chiave_vecchia.seme, *protocol::custode_iscrivi_transcript("vecchio", 0, at))};
    if (servizio.stato().gestisci({"POST", "/v1/custode/iscrivi", "", {}, protocol::json::to_json(iscrivi)}).stato != 200) {
      throw std::runtime_error("iscrizione vecchia rifiutata");
    }
    // Forgets the setup's requests, so that seen() later speaks only of what the re-entry sent.
    servizio.stato().controlli().azzera();
  }

  Engine& engine() { return test_engine(client); }
  std::uint64_t far() { return servizio.stato().ora_ms() + 3'600'000; }

  MaterialeDelRientro sheet(const SecretKey32& reserve) {
    MaterialeDelRientro m = sheet_of(
        reserve, recupero, servizio.stato().emetti_buono(0, "recupero", to_hex(crypto::ed25519_public_from_seed(recupero)), far()));
    // The old voucher travels with the sheet, and the end-to-end test expects that enrolment to be
    // withdrawn.
    m.buoni_attuali = {vecchio};
    return m;
  }
  std::expected<EsitoDelRientro, ClientError> reenter(const MaterialeDelRientro& m) {
    return run(client, run_rientro_scoped(engine(), m, false));
  }
  Key32 account_key() {
    auto pair = account_key_pair_for_reentry(engine());
    return pair && *pair ? (*pair)->verifying : Key32{};
  }
};

TEST_F(RientroRuotato, TheSheetWithItsReserveRotatesTheAccountKeyEndToEnd) {
  auto esito = reenter(sheet(riserva));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(esito->tipo, EsitoDelRientro::Tipo::Ruotato);
  // A rotation gives 3, where a re-entry that keeps the account key gives 2.
  EXPECT_EQ(esito->codice(), 3);

  // The service took the new key: the list it serves verifies under it, with this device in it.
  const Key32 nuova = account_key();
  EXPECT_NE(nuova, account.identity.verifying);
  auto list = served_list(servizio, "ilde");
  ASSERT_TRUE(list);
  // Verifying under the new key shows that the service itself changed signer, not just the
  // client's store. The old device is still listed at the front, revoked, and the new one is at
  // the back.
  EXPECT_TRUE(protocol::verify_device_list(*list, nuova));
  EXPECT_EQ(list->devices.back().id, *this_device_id(client));
  EXPECT_FALSE(list->devices.front().active());

  // The deposit carries the new account key and the new reserve.
  ASSERT_EQ(scrittore->frames.size(), 1u);
  auto pair = account_key_pair_for_reentry(engine());
  ASSERT_TRUE(pair && *pair);
  const auto& frame = scrittore->frames.front();
  // The frame holds the seed as hex text, so the stored key's raw bytes are turned into hex before
  // the two are compared.
  EXPECT_EQ(std::string_view(frame.signing_seed.data(), frame.signing_seed.size()), to_hex((*pair)->signing_seed.view()));
  EXPECT_TRUE(frame.riserva);
  EXPECT_EQ(frame.device, this_device_id(client)->text());
  EXPECT_EQ(scrittore->headers.front().purpose, "backup");
  // The service keeps the deposit as the writer made it.
  const std::string deposito = "MORVANE-EXPORT" + scrittore->headers.front().salt + frame.device;
  EXPECT_EQ(servizio.stato().ultimo_deposito(account.address), Bytes(deposito.begin(), deposito.end()));

  // The chain's head after the rotation, the three new enrolments, the old one withdrawn.
  auto testa = store_entry(engine(), [](store::Store& s) { return store::catena_account_record_get(s, store::kCatenaPropria); });
  ASSERT_TRUE(testa && *testa);
  // Arming the chain was the first act and the rotation the second.
  EXPECT_EQ((*testa)->numero, 2u);
  EXPECT_TRUE(has_meta(client, "iscrizioni_ai_custodi"));
  EXPECT_TRUE(seen(servizio, "POST /v1/custode/ritira"));
  const std::uint64_t at = servizio.stato().ora_ms();
  const ChiaveEd25519 chiave_vecchia = custodian_key_pair(account.seed, 0);
  const protocol::CustodeRitiraRequest ancora{
      "vecchio", at, crypto::ed25519_sign(chiave_vecchia.seme, *protocol::custode_ritira_transcript("vecchio", at))};
  // Seeing the withdrawal request is not enough. A second one, correctly signed with the old key,
  // gets 404, which shows that the enrolment is really gone.
  EXPECT_EQ(servizio.stato().gestisci({"POST", "/v1/custode/ritira", "", {}, protocol::json::to_json(ancora)}).stato, 404u);

  EXPECT_FALSE(has_meta(client, store::kRientroInSospeso));
  EXPECT_TRUE(check_may_sign(engine()));
}

TEST_F(RientroRuotato, WithoutTheExportWriterTheRotationStopsAndWritesNothing) {
  // Replaces the writer the fixture installed. The lack has to be found before any custodian is
  // contacted, because by then enrolments and PIN tries would be spent on a deposit that cannot be
  // made.
  stato_di(engine().dispositivi).esportazione = export_writer_absent();
  auto esito = reenter(sheet(riserva));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::backup);
  EXPECT_NE(error_text(esito.error()).find("scrittore"), std::string::npos);
  EXPECT_FALSE(has_meta(client, store::kRientroInSospeso));
  EXPECT_FALSE(seen(servizio, "POST /v1/rientro"));
  const auto viste = servizio.stato().controlli().viste();
  EXPECT_EQ(std::ranges::count_if(viste, [](const std::string& v) {
              return v.starts_with("POST /v1/custode/") || v.starts_with("POST /v2/recovery/custodi");
            }),
            0) << "no custodian was asked, so no enrolment or PIN try was spent";
  // Device, account key and the right to sign are all as before, so the sheet can be tried again
  // once a writer is there.
  EXPECT_EQ(*this_device_id(client), account.device);
  EXPECT_EQ(account_key(), account.identity.verifying);
  EXPECT_TRUE(check_may_sign(engine()));
}

TEST_F(RientroRuotato, AChainThatDoesNotConfirmTheSheetReEntersWithoutRotation) {
  // The sheet's reserve is not the chain's.
  auto esito = reenter(sheet(servizio::prova::seme_casuale()));
  ASSERT_TRUE(esito) << error_text(esito.error());
  // A reserve that does not match costs only the rotation: the device still re-enters, under the
  // unchanged account key. The mismatch is found early, so the announcement to the custodians is
  // never sent and nothing is deposited.
  EXPECT_EQ(esito->tipo, EsitoDelRientro::Tipo::Fatto);
  EXPECT_FALSE(seen(servizio, "POST /v2/recovery/custodi"));
  EXPECT_EQ(account_key(), account.identity.verifying);
  EXPECT_TRUE(scrittore->frames.empty());
}

// With esito set, the re-entry must succeed in that way. Without it an error is expected: code
// backup and the given words if testo is filled, or the plain server code if it is empty.
struct RifiutoDellAnnuncio {
  const char* nome;
  std::string percorso;
  std::string codice;
  std::optional<EsitoDelRientro::Tipo> esito;
  std::string testo;
};

TEST_F(RientroRuotato, TheServiceSayOnTheRotation) {
  // Only a switched-off chain lets the re-entry go on without rotation, at either request.
  // "catena" lacks the underscore of the chain's prefix, so it is treated as an ordinary server
  // error.
  const RifiutoDellAnnuncio casi[] = {
      {"announcement: the chain is off", "/v2/recovery/custodi", "catena_spenta", EsitoDelRientro::Tipo::Fatto, ""},
      {"announcement: another chain code", "/v2/recovery/custodi", "catena_chiusa", std::nullopt,
       "il server non prepara le iscrizioni nuove presso i custodi"},
      {"announcement: a code too short to be the chain's", "/v2/recovery/custodi", "catena", std::nullopt, ""},
      {"request: the chain is off, once more without rotation", "/v1/rientro", "catena_spenta",
       EsitoDelRientro::Tipo::Fatto, ""},
      {"request: the chain wants a rotation", "/v1/rientro", "catena_richiede_rotazione", std::nullopt,
       "deve ruotare la chiave"},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    // Each case gets its own service and store, since the cases that succeed change the device and
    // the list.
    servizio::Servizio s;
    TemporaryFolder c;
    Client cl = open_trusting(config_for(s.indirizzo(), c.path / "magazzino.db"), s.ca_pem());
    const AccountProprio a = create_own_account(s, cl, "lea");
    const SecretKey32 reserve = arm_chain(s, a);
    const SecretKey32 key = servizio::prova::seme_casuale();
    stato_di(test_engine(cl).dispositivi).esportazione = std::make_shared<ScrittoreDiProva>();
    const MaterialeDelRientro m = sheet_of(reserve, key, s.stato().emetti_buono(0, "r", to_hex(crypto::ed25519_public_from_seed(key)),
                                                                            s.stato().ora_ms() + 3'600'000));
    // Planted for one request only. When the refusal hits /v1/rientro, the second request, sent
    // without a rotation, reaches the real service and goes through.
    s.stato().controlli().imponi({caso.percorso, 409, caso.codice, "no", 1});
    auto esito = run(cl, run_rientro_scoped(test_engine(cl), m, false));
    if (caso.esito) {
      ASSERT_TRUE(esito) << error_text(esito.error());
      EXPECT_EQ(esito->tipo, *caso.esito);
      auto pair = account_key_pair_for_reentry(test_engine(cl));
      ASSERT_TRUE(pair && *pair);
      // Success here means re-entry without rotation, so the account key must still be the
      // original one.
      EXPECT_EQ((*pair)->verifying, a.identity.verifying);
      continue;
    }
    ASSERT_FALSE(esito);
    if (!caso.testo.empty()) {
      EXPECT_EQ(esito.error().codice(), Codice::backup);
      EXPECT_NE(error_text(esito.error()).find(caso.testo), std::string::npos) << error_text(esito.error());
    } else {
      EXPECT_EQ(esito.error().codice(), Codice::server);
    }
    EXPECT_EQ(*this_device_id(cl), a.device);
  }
}

constexpr const char* kRiserva = "QV_RIENTRO_RISERVA";
constexpr const char* kRecupero = "QV_RIENTRO_RECUPERO";
constexpr const char* kBuono = "QV_RIENTRO_BUONO";

// Expects exactly 32 bytes as hex, which is 64 digits. On anything else the exception carries the
// variable's name, which shows which one was wrong.
SecretKey32 seed_of_env(const char* name) {
  auto bytes = from_hex_fixed<32>(std::getenv(name));
  if (!bytes) throw std::runtime_error(name);
  return SecretKey32(std::span<const std::uint8_t, 32>(*bytes));
}

// The child: runs the rotating re-entry with the sheet it is given, until it is killed.
TEST(RientroRuotatoFiglio, RunsUntilKilled) {
  const char* database = std::getenv(kDatabase);
  // The database alone is not enough: the voucher is set only by the rotation kill test, and
  // without it there is no sheet to run.
  if (!database || !std::getenv(kBuono)) GTEST_SKIP() << "runs only as the child of the rotation kill test";
  Client client = open_trusting(config_for(std::getenv(kService), database), child_ca());
  // The writer lives in the engine's memory and not in the store, so the child has to install its
  // own. The parent does the same after it reopens the database.
  stato_di(test_engine(client).dispositivi).esportazione = std::make_shared<ScrittoreDiProva>();
  auto buono = protocol::json::from_json<protocol::BuonoCustode>(std::string_view(std::getenv(kBuono)));
  ASSERT_TRUE(buono);
  const auto m = sheet_of(seed_of_env(kRiserva), seed_of_env(kRecupero), *buono);
  auto esito = run(client, run_rientro_scoped(test_engine(client), m, false));
  // One more request after the finish, the last point at which the parent kills.
  if (auto identity = load_own_identity(client)) {
    (void)run(client, trasporto::get_with_user_header(*test_engine(client).net, "/v1/devices", identity->username, false));
  }
  // Leaves without destructors or a test report, so the parent gets only the exit status.
  std::_Exit(esito ? 0 : 1);
}

TEST(RientroRuotatoUcciso, ThePendingRotationSurvivesAKillAtEachStep) {
  struct Passo {
    const char* nome;
    // A path, the side of the service's work, and which request to that path.
    // {"/v1/custode/valuta", false, 2} lets the first PIN evaluation through and stops the child
    // at the second.
    PuntoDiUccisione punto;
    DopoLUccisione atteso;
  };
  // The record is written only after the custodians have been asked, just before the request. A
  // kill at the announcement or between evaluations therefore leaves nothing in the store, while
  // one at /v1/rientro leaves a record to resume.
  const Passo passi[] = {
      {"at the announcement of the reset keys", {"/v2/recovery/custodi", false, 1}, DopoLUccisione::NienteScritto},
      {"between two PIN evaluations", {"/v1/custode/valuta", false, 2}, DopoLUccisione::NienteScritto},
      {"with the record written, before the request", {"/v1/rientro", false, 1}, DopoLUccisione::InSospeso},
      {"after the service rotated, before the answer", {"/v1/rientro", true, 1}, DopoLUccisione::InSospeso},
      {"after the finish", {"/v1/devices", false, 2}, DopoLUccisione::Finito},
  };
  for (const auto& passo : passi) {
    SCOPED_TRACE(passo.nome);
    servizio::Servizio service;
    TemporaryFolder folder;
    const std::filesystem::path db = folder.path / "magazzino.db";
    std::optional<Client> c{open_trusting(config_for(service.indirizzo(), db), service.ca_pem())};
    const AccountProprio a = create_own_account(service, *c, "nora");
    // Closes the database so that the child can open it. Arming the chain afterwards needs only
    // the service and the account's own data.
    c.reset();
    const SecretKey32 reserve = arm_chain(service, a);
    const SecretKey32 recovery = servizio::prova::seme_casuale();
    const auto buono = service.stato().emetti_buono(0, "recupero", to_hex(crypto::ed25519_public_from_seed(recovery)),
                                                    service.stato().ora_ms() + 3'600'000);
    // The sheet exists only in the parent's memory, so its reserve, recovery key and voucher are
    // passed through the environment as hex and JSON.
    kill_child_at(service, folder.path, db, "RientroRuotatoFiglio.RunsUntilKilled", passo.punto,
                  {std::string(kRiserva) + "=" + to_hex(reserve.view()),
                   std::string(kRecupero) + "=" + to_hex(recovery.view()),
                   std::string(kBuono) + "=" + protocol::json::to_json(buono)});

    c.emplace(open_trusting(config_for(service.indirizzo(), db), service.ca_pem()));
    stato_di(test_engine(*c).dispositivi).esportazione = std::make_shared<ScrittoreDiProva>();
    expect_left_after_kill(*c, a.device, passo.atteso);
    // Neither half-installed nor lost: the next session start takes it to the end.
    auto resumed = run(*c, resume_pending_rientro(test_engine(*c)));
    // With nothing written there is nothing to resume, and that counts as success too.
    ASSERT_TRUE(resumed) << error_text(resumed.error());
    EXPECT_FALSE(has_meta(*c, store::kRientroInSospeso));
    auto key = account_key_pair_for_reentry(test_engine(*c));
    ASSERT_TRUE(key && *key);
    auto list = served_list(service, "nora");
    ASSERT_TRUE(list);
    if (passo.atteso == DopoLUccisione::NienteScritto) {
      // No trace of the attempt: same device, same account key, and the list still at epoch 1.
      EXPECT_EQ(*this_device_id(*c), a.device);
      EXPECT_EQ((*key)->verifying, a.identity.verifying);
      EXPECT_EQ(list->epoch, 1u);
    } else {
      // If the service rotated before the kill, it already holds a new key. The resumed run must
      // end with that same key, or the served list would not verify under the one in the store.
      EXPECT_NE((*key)->verifying, a.identity.verifying);
      EXPECT_TRUE(protocol::verify_device_list(*list, (*key)->verifying));
      EXPECT_EQ(list->devices.back().id, *this_device_id(*c));
    }
    EXPECT_TRUE(check_may_sign(test_engine(*c)));
  }
}

trasporto::NativeResponse reply(std::uint16_t status, std::string_view body) {
  return {status, {}, Bytes(body.begin(), body.end())};
}

TEST(RifiutoDellaCatena, WhatCountsAsTheChainsRefusalAndWhatItGives) {
  using Tipo = EsitoDelRientro::Tipo;
  // An empty esito means that refusal_outcome must give an error containing testo. fino_ms is
  // compared only in the cases that give an outcome.
  struct Caso {
    const char* nome;
    trasporto::NativeResponse risposta;
    std::optional<Tipo> esito;
    std::optional<std::uint64_t> fino_ms;
    std::string testo;
  };
  // "catena_" on its own already counts as the chain's refusal, since only the prefix decides. A
  // time of -1 is dropped but the outcome stays, and an error field that is not text leaves the
  // end of the message blank.
  const Caso casi[] = {
      {"switched off", reply(409, R"({"codice":"catena_spenta","error":"x"})"), Tipo::CatenaSpenta, std::nullopt, ""},
      {"auditors, with a time", reply(409, R"({"codice":"catena_attesa_auditor","fino_ms":77})"), Tipo::AspettaLAuditor,
       77, ""},
      {"auditors, a time that is not a count", reply(409, R"({"codice":"catena_attesa_auditor","fino_ms":-1})"),
       Tipo::AspettaLAuditor, std::nullopt, ""},
      {"a rotation is wanted", reply(403, R"({"codice":"catena_richiede_rotazione"})"), std::nullopt, std::nullopt,
       "deve ruotare la chiave"},
      {"exactly the prefix", reply(400, R"({"codice":"catena_","error":"perche"})"), std::nullopt, std::nullopt,
       "non ha scritto niente: perche"},
      {"an error that is not text", reply(400, R"({"codice":"catena_x","error":5})"), std::nullopt, std::nullopt,
       "non ha scritto niente: "},
  };
  for (const auto& caso : casi) {
    SCOPED_TRACE(caso.nome);
    auto refusal = chain_refusal(caso.risposta);
    ASSERT_TRUE(refusal);
    // A switched-off chain and a wait for the auditors come back as values, so the caller can act
    // on them; the other codes become errors of kind backup that carry the service's own words
    // where it gave some.
    auto esito = refusal_outcome(*refusal);
    if (caso.esito) {
      ASSERT_TRUE(esito);
      EXPECT_EQ(esito->tipo, *caso.esito);
      EXPECT_EQ(esito->fino_ms, caso.fino_ms);
    } else {
      ASSERT_FALSE(esito);
      EXPECT_EQ(esito.error().codice(), Codice::backup);
      EXPECT_NE(error_text(esito.error()).find(caso.testo), std::string::npos) << error_text(esito.error());
    }
  }
  // In turn: a code without the underscore, a code that is a number, an array where an object is
  // needed, and a body that is not JSON. None of them may pass for a refusal by the chain.
  for (const auto* body : {R"({"codice":"catena"})", R"({"codice":5})", R"(["catena_spenta"])", "non json"}) {
    EXPECT_FALSE(chain_refusal(reply(409, body))) << body;
  }
  // The status counts as well: with 200 the same code is no refusal.
  EXPECT_FALSE(chain_refusal(reply(200, R"({"codice":"catena_spenta"})")));
}

}  // namespace
}  // namespace qv::client::test
