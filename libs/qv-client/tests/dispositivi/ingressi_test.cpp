/*
 * Checks how the holder of the account key asks the service about each sibling's link state and
 * acts on the answer. A sibling that has entered is remembered in the store and not asked again,
 * one that is switched off is revoked in a newly signed list, and the others are left for the next
 * check. Tests set the states on the service, run the check on the list it serves, then compare
 * the ids returned, the requests seen and the list served afterwards. Later tests make single
 * requests fail, or hold the account key apart from this device's identity.
 */
#include "dispositivi/ingressi.hpp"

#include <algorithm>

#include "con_servizio.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/dispositivi.hpp"
#include "qv/store/messaggi/cronologia.hpp"
#include "qv/servizio/cliente.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

using protocol::StatoCollegamento;

// Method and path joined by a space, the form in which the service records the requests it has
// seen.
constexpr std::string_view kStato = "POST /v1/collegamento/stato";

struct LinkStates : ::testing::Test {
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  std::vector<FratelloConChiavi> siblings;
  // Left empty by the fixture: a test has to call with_siblings(), or fill it in itself, before
  // anything that uses the account.
  AccountProprio account;

  // Each sibling's state is set under its own casella, and the account is created last, when the
  // list can include them all. Siblings keep the order of the states given, so siblings[n] has the
  // n-th state.
  void with_siblings(std::initializer_list<StatoCollegamento> states) {
    std::uint64_t added = 1000;
    for (auto state : states) {
      siblings.push_back(new_sibling("fratello", added++));
      servizio.stato().imposta_collegamento(siblings.back().casella, state);
    }
    account = create_own_account(servizio, client, "carla", entries_of(siblings));
  }
  // The request record is cleared first, so asked() afterwards counts the state requests of this
  // check alone. The list is fetched after the clearing, but that is a GET and does not enter the
  // count.
  std::expected<std::vector<Uuid>, ClientError> check() {
    servizio.stato().controlli().azzera();
    return run(client, check_link_states(test_engine(client), served_list()));
  }
  // Asks the service over a separate HTTP client, so the answer is what is served and not what the
  // client under test has cached or stored. On an unreadable answer the failure is recorded and an
  // empty list comes back.
  protocol::SignedDeviceList served_list() {
    servizio::prova::Cliente http(servizio.ca_pem(), servizio.porta());
    const auto r = http.chiedi("GET", "/v1/devices", "", {{"x-qv-utente", account.username}});
    auto list = protocol::json::from_json<protocol::SignedDeviceList>(r.corpo);
    EXPECT_TRUE(list) << r.corpo;
    return list ? *list : protocol::SignedDeviceList{};
  }
  std::size_t asked() {
    const auto seen = servizio.stato().controlli().viste();
    return static_cast<std::size_t>(std::ranges::count(seen, kStato));
  }
  std::set<std::string> entered() { return *store::dispositivi_entrati_get(*test_engine(client).store.lock()); }
  // True for a sibling that is listed and no longer active; one missing from the list gives false.
  bool revoked(const protocol::SignedDeviceList& list, const FratelloConChiavi& f) {
    return std::ranges::any_of(list.devices, [&](const auto& e) { return e.id == f.entry.id && !e.active(); });
  }
  // Rows in the conversation with the account's own address, where the notice of a device change
  // is written.
  std::size_t own_rows() {
    return store::list_messages_page(*test_engine(client).store.lock(), account.address, 10)->size();
  }
};

TEST_F(LinkStates, EachStateOfTheTable) {
  with_siblings({StatoCollegamento::Entrato, StatoCollegamento::Spento, StatoCollegamento::InAttesa,
                 StatoCollegamento::Ritirata, StatoCollegamento::Nessuna});
  // Names the siblings in the order of the states above.
  const auto& [dentro, spento, attesa, ritirata, nessuna] =
      std::tie(siblings[0], siblings[1], siblings[2], siblings[3], siblings[4]);

  auto off = check();
  ASSERT_TRUE(off) << error_text(off.error());
  EXPECT_EQ(*off, std::vector<Uuid>{spento.entry.id});
  // One request for each sibling; this device, sixth in the list, is not asked about itself.
  EXPECT_EQ(asked(), 5u);
  EXPECT_EQ(entered(), std::set<std::string>{dentro.entry.id.text()});

  // The list is signed anew with the sibling revoked, and the user is told as for any change.
  const auto now_served = served_list();
  EXPECT_EQ(now_served.epoch, account.list.epoch + 1);
  EXPECT_TRUE(protocol::verify_device_list(now_served, account.identity.verifying));
  EXPECT_TRUE(revoked(now_served, spento));
  for (const auto* f : {&dentro, &attesa, &ritirata, &nessuna}) EXPECT_FALSE(revoked(now_served, *f));
  // Six is this device and its five siblings; five is what remains active once one is revoked.
  EXPECT_EQ(drain_events(test_engine(client)),
            (std::vector<ClientEvent>{eventi::DispositiviCambiati{protocol::address_to_text(account.address), 6, 5}}));
  EXPECT_EQ(own_rows(), 1u);
  auto stored = stored_device_list(*test_engine(client).store.lock(), account.address);
  ASSERT_TRUE(stored && *stored);
  // The new list is also kept locally, equal to the one the service now serves.
  EXPECT_EQ(**stored, now_served);

  // Entered and revoked devices are no longer asked; the waiting ones are, and change nothing.
  auto again = check();
  ASSERT_TRUE(again) << error_text(again.error());
  EXPECT_TRUE(again->empty());
  // Of five siblings one has entered and one is revoked, which leaves three to ask.
  EXPECT_EQ(asked(), 3u);
  EXPECT_EQ(entered(), std::set<std::string>{dentro.entry.id.text()});
  EXPECT_EQ(served_list().epoch, account.list.epoch + 1);
  EXPECT_TRUE(drain_events(test_engine(client)).empty());
}

TEST_F(LinkStates, ADeviceWithoutTheAccountKeyAsksNothing) {
  with_siblings({StatoCollegamento::Spento});
  // A key that is a curve point: random bytes would read back as no key half of the time.
  SecretKey32 seed;
  system_random().fill(seed.mut());
  // Replaces the account's public key with one whose private half this device does not have. It
  // can no longer sign a list, so it asks nothing, and the switched-off sibling stays active.
  ASSERT_TRUE(store::chiave_account_put(*test_engine(client).store.lock(), crypto::ed25519_public_from_seed(seed),
                                        std::nullopt));
  auto off = check();
  ASSERT_TRUE(off) << error_text(off.error());
  EXPECT_TRUE(off->empty());
  EXPECT_EQ(asked(), 0u);
  EXPECT_FALSE(revoked(served_list(), siblings[0]));
}

TEST_F(LinkStates, TheEnteredSetDropsDevicesNoLongerActive) {
  with_siblings({StatoCollegamento::Entrato, StatoCollegamento::Entrato});
  ASSERT_TRUE(check());
  ASSERT_EQ(entered().size(), 2u);
  auto entries = account.list.devices;
  // Entry 0 is this device, so entry 2 is siblings[1].
  entries[2].revoked_at_ms = 5;
  servizio.stato().servi_elenco(
      protocol::sign_device_list(account.address, 2, entries, servizio.stato().ora_ms(), account.seed));
  ASSERT_TRUE(check());
  // One sibling is already in the stored set and the other is revoked, so neither is asked. The
  // set is still tidied, though no answer came in.
  EXPECT_EQ(asked(), 0u);
  EXPECT_EQ(entered(), std::set<std::string>{siblings[0].entry.id.text()});
}

// A server error or an unreadable answer ends the whole check, while a 404 concerns one device and
// the check goes on. In the first two rows the first sibling was already found to have entered,
// yet the stored set stays empty: it is written after the answers, not one by one.
TEST_F(LinkStates, FailingAnswersOfTheService) {
  struct Caso {
    const char* nome;
    unsigned fallisce;  // the request, counted from 1, that fails
    servizio::StatoImposto risposta;
    // None: the check goes on past the failure.
    std::optional<Codice> errore;
  };
  // The failing cases first: the last one revokes its switched-off device.
  const Caso casi[] = {
      {"a 500 ends the check, storing nothing", 2, {"/v1/collegamento/stato", 500, "", "guasto", 1}, Codice::server},
      {"an unreadable answer ends it too", 2, {"/v1/collegamento/stato", 200, "", "", 1}, Codice::rete},
      {"a 404 skips only that device", 1, {"/v1/collegamento/stato", 404, "sconosciuto", "no", 1}, std::nullopt},
  };
  with_siblings({StatoCollegamento::Entrato, StatoCollegamento::Entrato, StatoCollegamento::Spento});
  for (const auto& c : casi) {
    SCOPED_TRACE(c.nome);
    // Without the stored set, the siblings that had entered are asked again, so the request
    // numbers in the table mean the same in each row.
    ASSERT_TRUE(store::meta_delete(*test_engine(client).store.lock(), "dispositivi_entrati_v1"));
    const auto list = served_list();
    unsigned seen = 0;
    // The answer is imposed while the request is still unhandled, so it applies to that very
    // request. The increment stands last in the condition, so the count rises just for state
    // requests not yet handled.
    servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
      if (!gestita && r.percorso == "/v1/collegamento/stato" && ++seen == c.fallisce) {
        servizio.stato().controlli().imponi(c.risposta);
      }
    });
    auto off = run(client, check_link_states(test_engine(client), list));
    // The spy holds references to locals of this iteration and must be removed before they go.
    // With it gone, the fetches below go unobserved.
    servizio.stato().controlli().spia(nullptr);
    if (c.errore) {
      ASSERT_FALSE(off);
      EXPECT_EQ(off.error().codice(), *c.errore);
      EXPECT_TRUE(entered().empty());
      EXPECT_EQ(served_list().epoch, list.epoch);
    } else {
      ASSERT_TRUE(off) << error_text(off.error());
      // The first sibling got the 404 and is left out of the set, the second is recorded as
      // entered, and the third, switched off, is revoked.
      EXPECT_EQ(*off, std::vector<Uuid>{siblings[2].entry.id});
      EXPECT_EQ(entered(), std::set<std::string>{siblings[1].entry.id.text()});
      EXPECT_TRUE(revoked(served_list(), siblings[2]));
    }
  }
}

TEST_F(LinkStates, AFailedRevocationIsLoggedAndTheNextDeviceStillGoes) {
  with_siblings({StatoCollegamento::Spento, StatoCollegamento::Spento});
  const auto list = served_list();
  // The first revocation's fetch of the list fails.
  bool armed = false;
  // The list was fetched before the spy was set, so the first GET seen here belongs to the first
  // revocation. The flag lets later fetches through, including the one for the second sibling.
  servizio.stato().controlli().spia([&](const servizio::Richiesta& r, bool gestita) {
    if (!armed && !gestita && r.metodo == "GET" && r.percorso == "/v1/devices") {
      armed = true;
      servizio.stato().controlli().imponi({"/v1/devices", 503, "", "guasto", 1});
    }
  });
  auto off = run(client, check_link_states(test_engine(client), list));
  servizio.stato().controlli().spia(nullptr);
  ASSERT_TRUE(off) << error_text(off.error());
  // The result names the devices found switched off, including the one whose revocation failed;
  // the served list tells which were really revoked.
  EXPECT_EQ(*off, (std::vector<Uuid>{siblings[0].entry.id, siblings[1].entry.id}));
  const auto now_served = served_list();
  EXPECT_FALSE(revoked(now_served, siblings[0]));
  EXPECT_TRUE(revoked(now_served, siblings[1]));
}

// The account key held apart from this device's identity: the request is signed with it and
// co-signed by this device, which the service checks.
TEST_F(LinkStates, AnAccountKeyHeldApartSignsAndThisDeviceCoSigns) {
  // The account's key pair, which belongs to no device in the list: this device has its own keys
  // in mine.
  protocol::IdentityKeyPair holder;
  SecretKey32 seed;
  system_random().fill(seed.mut());
  holder.signing_seed = seed;
  holder.verifying = crypto::ed25519_public_from_seed(seed);
  system_random().fill(holder.dh_secret.mut());
  const protocol::IdentityPublic holder_public{holder.verifying, crypto::x25519_public(holder.dh_secret)};

  // This device's own identity, beside a sibling, in a list the held key signs.
  const auto mine = new_sibling("portatile", 1000);
  account.address = {protocol::RealmId::public_realm(), Uuid::random()};
  account.username = "carla";
  siblings.push_back(new_sibling("fratello", 2000));
  // Signed with the account seed, not with this device's own.
  const auto list = protocol::sign_device_list(account.address, 1, {mine.entry, siblings[0].entry},
                                               servizio.stato().ora_ms(), seed);
  ASSERT_TRUE(servizio.stato().crea_account({list, holder.verifying, account.username}));
  servizio.stato().imposta_collegamento(siblings[0].casella, StatoCollegamento::Spento);
  {
    // The identity saved is this device's, while the account's public and private keys are stored
    // beside it. Without the private key the check would ask nothing, as in the test of a device
    // without it. The braces release the lock before the check runs.
    auto store = test_engine(client).store.lock();
    ASSERT_TRUE(store::identity_save(*store, account.address, account.username, mine.seed, mine.dh));
    ASSERT_TRUE(store::device_id_put(*store, mine.entry.id));
    ASSERT_TRUE(store::chiave_account_put(*store, holder.verifying, holder_public));
    ASSERT_TRUE(store::store_account_private_key(*store, holder));
  }
  auto off = run(client, check_link_states(test_engine(client), list));
  ASSERT_TRUE(off) << error_text(off.error());
  EXPECT_EQ(*off, std::vector<Uuid>{siblings[0].entry.id});
  EXPECT_TRUE(revoked(served_list(), siblings[0]));
  // The new list verifies with the account key, which shows that the held key signed it and not
  // this device's.
  EXPECT_TRUE(protocol::verify_device_list(served_list(), holder.verifying));
}

}  // namespace
}  // namespace qv::client::test
