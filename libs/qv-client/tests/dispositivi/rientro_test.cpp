/*
 * Drives a device's re-entry into its account: it takes a new identity and id, and the service's
 * list goes from epoch 1 to 2 with the old entry revoked. run_rientro_scoped writes a pending
 * record before its request to /v1/rientro, and resume_pending_rientro settles whatever a refusal
 * or a kill left behind. The pending record and the emptying mark in the store tell the next
 * session where things stopped, and signing is refused until they are settled. Refusals are
 * planted in the service's controls; kills happen to a child process working on the same database.
 */
#include "dispositivi/rientro.hpp"

#include "con_servizio.hpp"
#include "dispositivi/chiave_account.hpp"
#include "dispositivi/guardia.hpp"
#include "dispositivi/stato_dell_area.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/trasporto/api/dispositivi.hpp"
#include "uccisione.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Nothing but the kind of proof is set: no voucher, recovery key or reserve. The sheet test
// further down uses kind 0 and has to fill those in.
MaterialeDelRientro by_this_device(std::uint64_t kind = 2) {
  MaterialeDelRientro m;
  m.proof_kind = kind;
  return m;
}

// Asks the service's state directly, so the answer is the list the service holds and not a copy
// cached by the client. A reply that does not parse as a list gives nullopt.
std::optional<protocol::SignedDeviceList> served_list(servizio::Servizio& s, const std::string& username) {
  auto r = s.stato().gestisci({"GET", "/v1/devices", "", {{"x-qv-utente", username}}, ""});
  auto list = protocol::json::from_json<protocol::SignedDeviceList>(r.corpo);
  if (!list) return std::nullopt;
  return std::move(*list);
}

struct Rientro : ::testing::Test {
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  std::filesystem::path database = cartella.path / "magazzino.db";
  std::optional<Client> client{open_trusting(config_for(servizio.indirizzo(), database), servizio.ca_pem())};
  AccountProprio account = create_own_account(servizio, *client, "dora");

  Engine& engine() { return test_engine(*client); }
  Uuid device() { return *this_device_id(*client); }
  std::expected<EsitoDelRientro, ClientError> reenter(std::uint64_t kind = 2) {
    // The last argument says whether to publish the access key; only the test of that key passes
    // true.
    return run(*client, run_rientro_scoped(engine(), by_this_device(kind), false));
  }
  std::expected<void, ClientError> resume() { return run(*client, resume_pending_rientro(engine())); }

  // The re-entry landed: a new device, the old one revoked in the service's list.
  void expect_reentered() {
    // account.device was noted when the account was made, so it is still the old id here. The last
    // checks tie both sides together: the identity in the store must be the one listed for the new
    // entry, and signing must be allowed again.
    EXPECT_NE(device(), account.device);
    EXPECT_FALSE(has_meta(*client, store::kRientroInSospeso));
    auto list = served_list(servizio, "dora");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->epoch, 2u);
    ASSERT_EQ(list->devices.size(), 2u);
    EXPECT_FALSE(list->devices[0].active());
    EXPECT_EQ(list->devices[1].id, device());
    auto identity = load_own_identity(*client);
    ASSERT_TRUE(identity);
    EXPECT_EQ(identity->keys.verifying, list->devices[1].identity.verifying);
    EXPECT_TRUE(check_may_sign(engine()));
  }
};

TEST_F(Rientro, ByThisDeviceEndToEnd) {
  auto esito = reenter();
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_EQ(esito->tipo, EsitoDelRientro::Tipo::Fatto);
  EXPECT_EQ(esito->codice(), 2);
  expect_reentered();
  // The account key that signed the list is now kept as the account's private key.
  auto account_key = account_key_pair_for_reentry(engine());
  ASSERT_TRUE(account_key && *account_key);
  // This kind of re-entry changes the device's identity but not the account's key.
  EXPECT_EQ((*account_key)->verifying, account.identity.verifying);
}

TEST_F(Rientro, TheAccessKeyIsPublishedUnderTheNewIdentityOnlyWhenAsked) {
  for (const bool pubblica : {true, false}) {
    SCOPED_TRACE(pubblica ? "asked" : "not asked");
    servizio::Servizio service;
    TemporaryFolder folder;
    Client c = open_trusting(config_for(service.indirizzo(), folder.path / "magazzino.db"), service.ca_pem());
    const AccountProprio a = create_own_account(service, c, "gaia");
    auto esito = run(c, run_rientro_scoped(test_engine(c), by_this_device(), pubblica));
    ASSERT_TRUE(esito) << error_text(esito.error());
    const auto pubblicata = service.stato().accesso_pubblicato(a.address);
    EXPECT_EQ(pubblicata.has_value(), pubblica);
    if (!pubblicata) continue;
    // The service took it as signed by a listed device: the new identity, the old one being revoked.
    auto chiave = store_entry(test_engine(c), [](store::Store& s) { return store::access_key_get_or_create(s); });
    ASSERT_TRUE(chiave);
    EXPECT_EQ(pubblicata->digest, to_hex(crypto::sha256(*chiave)));
  }
}

TEST_F(Rientro, ADeviceWithoutTheAccountKeyHasNothingToDo) {
  {
    auto store = engine().store.lock();
    SecretKey32 other;
    system_random().fill(other.mut());
    // Records an account key whose seed this device does not hold. The block frees the store
    // before the re-entry needs it.
    ASSERT_TRUE(store::chiave_account_init(*store, crypto::ed25519_public_from_seed(other)));
  }
  // Clears the requests made while the account was created. The empty list at the end then shows
  // that the device decided from its own store, without asking the service.
  servizio.stato().controlli().azzera();
  auto esito = reenter();
  ASSERT_TRUE(esito);
  EXPECT_EQ(esito->tipo, EsitoDelRientro::Tipo::NonTitolare);
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
}

TEST_F(Rientro, ATransientRefusalKeepsTheRecordForTheNextSession) {
  // The final 1 makes the refusal apply to one request only; the next one gets the service's real
  // answer.
  servizio.stato().controlli().imponi({"/v1/rientro", 503, "fermo", "fermo", 1});
  auto esito = reenter();
  ASSERT_FALSE(esito);
  EXPECT_TRUE(has_meta(*client, store::kRientroInSospeso));
  EXPECT_EQ(check_may_sign(engine()).error().codice(), Codice::rientro_da_concludere);
  servizio.stato().controlli().imponi({"/v1/rientro", 503, "fermo", "fermo", 1});
  auto ancora = resume();
  ASSERT_FALSE(ancora);
  // A failed resume reports that a re-entry is still to be finished, not the 503 itself. The
  // record stays, so the third try can complete it.
  EXPECT_EQ(ancora.error().codice(), Codice::rientro_da_concludere);
  ASSERT_TRUE(resume());
  expect_reentered();
}

TEST_F(Rientro, AFinalRefusalLeavesTheMarkAndTheNextSessionEmptiesTheStore) {
  // Written beforehand to show that emptying the store spares this entry: it is still there at the
  // end, while the identity is gone.
  write_meta(*client, "rientro_in_attesa_v1", "attesa");
  servizio.stato().controlli().imponi({"/v1/rientro", 406, "no", "rifiutato", 1});
  auto esito = reenter();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::server);
  EXPECT_FALSE(has_meta(*client, store::kRientroInSospeso));
  // The pending record is gone, yet signing is still refused: the mark has taken its place until
  // the store is emptied.
  EXPECT_EQ(check_may_sign(engine()).error().codice(), Codice::svuotamento_non_riuscito);

  // Emptying succeeds and the call still returns an error, because the user has to present the
  // re-entry again. After it signing is no longer blocked.
  auto svuotato = resume();
  ASSERT_FALSE(svuotato);
  EXPECT_EQ(svuotato.error().codice(), Codice::rientro_da_ripresentare);
  EXPECT_NE(error_text(svuotato.error()).find("un rifiuto di prima"), std::string::npos);
  EXPECT_FALSE(has_own_identity(*client));
  EXPECT_TRUE(has_meta(*client, "rientro_in_attesa_v1"));
  EXPECT_TRUE(check_may_sign(engine()));
}

TEST_F(Rientro, TheSheetRefusedWhereTheChainHoldsNoReserveIsRetriedByThisDevice) {
  SecretKey32 recupero;
  system_random().fill(recupero.mut());
  MaterialeDelRientro m;
  m.proof_kind = 0;
  // The voucher is tied to the public half of the recovery key and lasts one hour, 3'600'000 ms.
  m.buono_di_recupero = servizio.stato().emetti_buono(0, "r", to_hex(crypto::ed25519_public_from_seed(recupero)),
                                                      servizio.stato().ora_ms() + 3'600'000);
  m.chiave_di_recupero = ed25519_from_seed(recupero);
  servizio.stato().controlli().imponi({"/v1/rientro", 503, "fermo", "fermo", 1});
  ASSERT_FALSE(run(*client, run_rientro_scoped(engine(), m, false)));
  ASSERT_TRUE(has_meta(*client, store::kRientroInSospeso));
  // Planted once, so it meets the resumed sheet. The further try, by the device's own proof, gets
  // the real answer and lands, leaving no mark to empty the store.
  servizio.stato().controlli().imponi({"/v1/rientro", 403, "prova_non_valida", "no", 1});
  auto ripreso = resume();
  ASSERT_TRUE(ripreso) << error_text(ripreso.error());
  expect_reentered();
  EXPECT_FALSE(has_meta(*client, store::kProfiloDaSvuotare));
}

TEST_F(Rientro, ARefusalOfAReEntryWithoutTheSheetLeavesNoMark) {
  servizio.stato().controlli().imponi({"/v1/rientro", 406, "no", "rifiutato", 1});
  // The same 406 as in the final refusal above, but with proof kind 1 and no waiting entry written
  // first: here the identity stays and signing remains allowed.
  ASSERT_FALSE(reenter(1));
  EXPECT_FALSE(has_meta(*client, store::kProfiloDaSvuotare));
  EXPECT_TRUE(check_may_sign(engine()));
  EXPECT_TRUE(has_own_identity(*client));
}

TEST_F(Rientro, AnUnreadablePendingRecordStaysAndStopsTheConnection) {
  write_meta(*client, store::kRientroInSospeso, "non un rientro");
  auto esito = resume();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::backup);
  EXPECT_TRUE(has_meta(*client, store::kRientroInSospeso));
  // A resume that stops at a record it cannot read must not leave a re-entry counted as under way.
  EXPECT_EQ(stato_di(engine().dispositivi).rientri.load(), 0u);
}

TEST_F(Rientro, AnUnreadableMarkWithoutRecordEmptiesTheStore) {
  // A mark that cannot be read counts as a mark, so the store is emptied just as for a readable
  // one.
  write_unreadable(*client, store::kProfiloDaSvuotare);
  auto esito = resume();
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::rientro_da_ripresentare);
  EXPECT_FALSE(has_own_identity(*client));
}

// The child: runs the re-entry on the store and service it is given, until it is killed.
TEST(RientroFiglio, RunsUntilKilled) {
  // An ordinary test run has no such variable and skips this; the parent's kill helper starts the
  // child by this test's name.
  const char* database = std::getenv(kDatabase);
  if (!database) GTEST_SKIP() << "runs only as the child of the re-entry kill tests";
  Client client = open_trusting(config_for(std::getenv(kService), database), child_ca());
  auto esito = run(client, run_rientro_scoped(test_engine(client), by_this_device(), false));
  // One more request after the finish, the last point at which the parent kills.
  auto identity = load_own_identity(client);
  if (identity) {
    (void)run(client, trasporto::get_with_user_header(*test_engine(client).net, "/v1/devices", identity->username, false));
  }
  // Ends the process at once, without destructors or the test framework's own report, so the exit
  // status alone carries the outcome.
  std::_Exit(esito ? 0 : 1);
}

struct Uccisione {
  const char* nome;
  const char* percorso;
  // False stops the child when the request arrives, before the service acts on it; true stops it
  // once the service has acted but has not answered.
  bool dopo_la_risposta;
  DopoLUccisione atteso;
};

TEST_F(Rientro, ThePendingRecordSurvivesAKillAtEachStep) {
  const Uccisione passi[] = {
      {"at the list fetch, before anything is written", "/v1/devices", false, DopoLUccisione::NienteScritto},
      {"with the record written, before the request", "/v1/rientro", false, DopoLUccisione::InSospeso},
      {"after the service applied it, before the answer", "/v1/rientro", true, DopoLUccisione::InSospeso},
      {"after the finish", "/v1/devices", false, DopoLUccisione::Finito},
  };
  for (const auto& passo : passi) {
    SCOPED_TRACE(passo.nome);
    servizio::Servizio service;
    TemporaryFolder folder;
    const std::filesystem::path db = folder.path / "magazzino.db";
    std::optional<Client> c{open_trusting(config_for(service.indirizzo(), db), service.ca_pem())};
    const AccountProprio a = create_own_account(service, *c, "elsa");
    // The parent has to let go of the database before the child opens it.
    c.reset();

    // The last step is the second list fetch, after the finish.
    const int kill_at = passo.atteso == DopoLUccisione::Finito ? 2 : 1;
    kill_child_at(service, folder.path, db, "RientroFiglio.RunsUntilKilled",
                  {passo.percorso, passo.dopo_la_risposta, kill_at});

    c.emplace(open_trusting(config_for(service.indirizzo(), db), service.ca_pem()));
    expect_left_after_kill(*c, a.device, passo.atteso);
    // Neither half-installed nor lost: the next session start takes it to the end.
    auto resumed = run(*c, resume_pending_rientro(test_engine(*c)));
    ASSERT_TRUE(resumed) << error_text(resumed.error());
    EXPECT_FALSE(has_meta(*c, store::kRientroInSospeso));
    auto list = served_list(service, "elsa");
    ASSERT_TRUE(list);
    if (passo.atteso == DopoLUccisione::NienteScritto) {
      EXPECT_EQ(*this_device_id(*c), a.device);
      EXPECT_EQ(list->epoch, 1u);
    } else {
      // Still 2 when the service had already applied the request before the kill: sending the
      // recorded request again must not add another device or reach epoch 3.
      EXPECT_EQ(list->epoch, 2u);
      EXPECT_EQ(list->devices.back().id, *this_device_id(*c));
    }
    EXPECT_TRUE(check_may_sign(test_engine(*c)));
  }
}

}  // namespace
}  // namespace qv::client::test
