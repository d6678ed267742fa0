/*
 * Drives the detach check and the forgetting of this device against a test service that serves
 * whatever device list a test hands it. The fixture opens a client, creates an account on it and
 * keeps the account's seed, so a test can sign a next list truly or with a foreign key. A test
 * serves a list, runs one client call, then looks at the local identity, the error code, the
 * queued events and the requests the service saw. Since a successful detach or forget wipes the
 * identity, the refused cases run first on the same client and the accepted one comes last.
 */
#include "dispositivi/distacco.hpp"

#include "chiavi/stato_dell_area.hpp"
#include "con_servizio.hpp"
#include "qv/client/chiavi.hpp"
#include "dispositivi/collegamento.hpp"
#include "qv/client/engine.hpp"
#include "qv/client/stato_della_sessione.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/rientro.hpp"
#include "qv/store/account/staccato.hpp"
#include "qv/client/comune.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

// Drawn at random on each call, so a list signed with it cannot verify against the account's key.
SecretKey32 other_key() {
  SecretKey32 k;
  system_random().fill(k.mut());
  return k;
}

struct Dispositivi : ::testing::Test {
  servizio::Servizio servizio;
  TemporaryFolder cartella;
  Client client = open_trusting(config_for(servizio.indirizzo(), cartella.path / "magazzino.db"), servizio.ca_pem());
  AccountProprio account = create_own_account(servizio, client, "carla");

  // The next list: the entries given, signed by `seed`, for `address`.
  protocol::SignedDeviceList list_of(std::vector<protocol::DeviceEntry> entries, const SecretKey32& seed,
                                     const protocol::IdentityAddress& address) {
    // The epoch comes from the account as created, which is not updated here, so successive lists
    // in one test carry the same epoch and differ just in entries, signer or address.
    return protocol::sign_device_list(address, account.list.epoch + 1, std::move(entries), servizio.stato().ora_ms(), seed);
  }
  // Copies the account's first entry, which is this device. Without an argument the entry stays
  // active; this_entry(5000) marks it revoked at 5000 ms.
  protocol::DeviceEntry this_entry(std::optional<std::uint64_t> revoked = std::nullopt) {
    auto e = account.list.devices.front();
    e.revoked_at_ms = revoked;
    return e;
  }
  bool still_registered() { return has_own_identity(client); }
};

// Detaching takes three things at once: the account's signature, the account's address and an
// entry of this device marked revoked. Each refused case lacks one of them. Being absent from a
// properly signed list is not enough.
TEST_F(Dispositivi, OnlyTheAccountsVerifiedListDetachesThisDevice) {
  const protocol::IdentityAddress someone_else{protocol::RealmId::public_realm(), Uuid::random()};
  struct Caso {
    const char* nome;
    protocol::SignedDeviceList list;
  };
  const Caso not_detaching[] = {
      {"listed and active", list_of({this_entry()}, account.seed, account.address)},
      {"revoked in a list signed by another key", list_of({this_entry(5000)}, other_key(), account.address)},
      {"revoked in another account's list", list_of({this_entry(5000)}, account.seed, someone_else)},
      {"missing from the list", list_of({}, account.seed, account.address)},
  };
  for (const auto& c : not_detaching) {
    SCOPED_TRACE(c.nome);
    servizio.stato().servi_elenco(c.list);
    EXPECT_FALSE(run(client, check_still_listed(test_engine(client))));
    EXPECT_TRUE(still_registered());
    // A refused list must also stay silent: an event here would tell the user of a detachment that
    // did not happen.
    EXPECT_TRUE(drain_events(test_engine(client)).empty());
  }

  servizio.stato().servi_elenco(list_of({this_entry(5000)}, account.seed, account.address));
  EXPECT_TRUE(run(client, check_still_listed(test_engine(client))));
  EXPECT_FALSE(still_registered());
  // The time in the entry is carried through unchanged: 5000 goes from the served list into the
  // stored record and then into the event.
  EXPECT_EQ(*read_staccato(client), std::optional<std::uint64_t>(5000));
  const auto events = drain_events(test_engine(client));
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<eventi::Staccato>(events.front()).quando_ms, 5000u);
}

// The served list would detach this device, as the test above shows, so the pending record alone
// makes the difference. The recorded requests are cleared after the set-up, and their staying
// empty proves that the record is looked at before the service is asked.
TEST_F(Dispositivi, APendingReEntryIsNeverDetached) {
  servizio.stato().servi_elenco(list_of({this_entry(5000)}, account.seed, account.address));
  write_meta(client, store::kRientroInSospeso, "{}");
  servizio.stato().controlli().azzera();
  EXPECT_FALSE(run(client, check_still_listed(test_engine(client))));
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
  EXPECT_TRUE(still_registered());
}

// Wiping the device that holds the account key is accepted when a list that verifies shows another
// holder. The refusals cover no other holder, this device already revoked, and another holder
// vouched for by the wrong key.
TEST_F(Dispositivi, TheKeyHolderIsForgottenOnlyBesideAnotherVerifiedHolder) {
  SecretKey32 seed2 = other_key();
  const protocol::IdentityPublic other{crypto::ed25519_public_from_seed(seed2), crypto::x25519_public(other_key())};
  // The id is derived from the account's verifying key and the other device's public keys, not
  // drawn at random. The same entry appears in the third refused list and in the accepted one, so
  // the signature is what separates those two.
  const protocol::DeviceEntry holder{protocol::rejoin_device_id(account.identity.verifying, other), other, "telefono",
                                     1, std::nullopt, 0, 0};
  struct Caso {
    const char* nome;
    protocol::SignedDeviceList list;
  };
  const Caso refused[] = {
      {"the only holder", list_of({this_entry()}, account.seed, account.address)},
      {"the only holder, itself revoked", list_of({this_entry(10)}, account.seed, account.address)},
      {"another holder in a list signed by another key", list_of({this_entry(), holder}, other_key(), account.address)},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(c.nome);
    servizio.stato().servi_elenco(c.list);
    auto esito = run(client, dimentica_questo_dispositivo(test_engine(client)));
    ASSERT_FALSE(esito);
    EXPECT_EQ(esito.error().codice(), Codice::dispositivo_con_la_chiave);
    EXPECT_TRUE(still_registered());
  }

  // When the list cannot be fetched the call ends with the server's error, not with the refusal
  // for a sole holder, and the identity stays. The imposed answer has to be spent by this one
  // call, because the next call needs the real list.
  servizio.stato().controlli().imponi({"/v1/devices", 500, "guasto", "guasto", 1});
  auto guasto = run(client, dimentica_questo_dispositivo(test_engine(client)));
  ASSERT_FALSE(guasto);
  EXPECT_EQ(guasto.error().codice(), Codice::server);
  EXPECT_TRUE(still_registered());

  servizio.stato().servi_elenco(list_of({this_entry(), holder}, account.seed, account.address));
  // The cache is filled by hand so that finding it empty afterwards shows that the wipe cleared
  // it.
  stato_di(test_engine(client).chiavi).own_list_cache.lock()->list = list_of({this_entry(), holder}, account.seed, account.address);
  // Read before the call: the wipe must raise the generation above this value.
  const auto generazione = test_engine(client).session_generation.load();
  auto esito = run(client, dimentica_questo_dispositivo(test_engine(client)));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_FALSE(still_registered());
  EXPECT_FALSE(stato_di(test_engine(client).chiavi).own_list_cache.lock()->list);
  EXPECT_GT(test_engine(client).session_generation.load(), generazione);
}

// The identity is saved in the local store alone, and this second service has no account for it.
// With no list to show another holder, the answer is the same refusal as for a sole holder and the
// key stays.
TEST_F(Dispositivi, TheKeyHolderUnknownToTheServiceIsNotWiped) {
  servizio::Servizio altro;
  TemporaryFolder altra;
  Client solo = open_trusting(config_for(altro.indirizzo(), altra.path / "magazzino.db"), altro.ca_pem());
  auto store_key = [&] { return store_entry(test_engine(solo), [](store::Store& s) { return store::identity_exists(s); }); };
  {
    // The braces release the store's lock before the call below works on the same engine.
    auto store = test_engine(solo).store.lock();
    ASSERT_TRUE(store::identity_save(*store, account.address, "carla", account.seed, other_key()));
  }
  auto esito = run(solo, dimentica_questo_dispositivo(test_engine(solo)));
  ASSERT_FALSE(esito);
  EXPECT_EQ(esito.error().codice(), Codice::dispositivo_con_la_chiave);
  EXPECT_TRUE(*store_key());
}

TEST_F(Dispositivi, ADeviceWithoutTheKeyIsWipedWithoutAnyRequest) {
  {
    auto store = test_engine(client).store.lock();
    // Records an account key unrelated to this device's own signing key, so the device no longer
    // counts as the key's holder and needs no other holder to be forgotten.
    ASSERT_TRUE(store::chiave_account_init(*store, crypto::ed25519_public_from_seed(other_key())));
  }
  // Drops the requests made while the account was created; otherwise the check for no requests
  // would see those.
  servizio.stato().controlli().azzera();
  *test_engine(client).linea.sender.lock() = std::make_shared<CasellaDellaSessione>();
  stato_di(test_engine(client).chiavi).own_list_cache.lock()->list = account.list;
  auto esito = run(client, dimentica_questo_dispositivo(test_engine(client)));
  ASSERT_TRUE(esito) << error_text(esito.error());
  EXPECT_FALSE(still_registered());
  EXPECT_TRUE(servizio.stato().controlli().viste().empty());
  EXPECT_FALSE(*test_engine(client).linea.sender.lock()) << "the session's sender went with the wipe";
  EXPECT_FALSE(stato_di(test_engine(client).chiavi).own_list_cache.lock()->list) << "and so did the cached device list";

  // Nothing stored at all: the wipe still runs.
  EXPECT_TRUE(run(client, dimentica_questo_dispositivo(test_engine(client))));
}

}  // namespace
}  // namespace qv::client::test
