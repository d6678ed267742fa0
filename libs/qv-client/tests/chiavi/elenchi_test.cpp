
/*
 * Checks how the client judges and stores signed device lists: which ones check_device_list
 * refuses, which copy stands when epochs differ, and which events store_device_list raises when
 * devices change. Lists are built and signed in memory with test keys, so no service takes part.
 * The stored copy ties the steps together: it sets the epoch a served list is measured against and
 * the devices already known.
 */
#include <gtest/gtest.h>

#include "chiavi/stato_dell_area.hpp"
#include "prova_chiavi.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/esecuzione/registro.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client {
namespace {

using test::chiave_nuova;

const Uuid kTenant = *Uuid::parse("7d1f0c2e-5b3a-4e6f-8a9b-0c1d2e3f4a5b");
// Differs from kTenant in the last digit alone, so the two must be compared whole.
const Uuid kAltroTenant = *Uuid::parse("7d1f0c2e-5b3a-4e6f-8a9b-0c1d2e3f4a5c");

struct ConElenco : ::testing::Test {
  ConElenco() : client(test::apri(test::config_di_prova())), account(chiave_nuova()) {}

  protocol::SignedDeviceList elenco(std::uint64_t epoca, const protocol::IdentityAddress& a,
                                    std::vector<protocol::DeviceEntry> voci = {}) const {
    // With no entries given, one active device holding the account's identity is made up. Its id
    // is random, so two calls with the same epoch give different lists.
    if (voci.empty()) voci.push_back({Uuid::random(), account.identita, "telefono", 1, std::nullopt, 0, 0});
    return protocol::sign_device_list(a, epoca, std::move(voci), 10 + epoca, account.seme);
  }
  void conserva(const protocol::SignedDeviceList& l) {
    auto store = test_engine(client).store.lock();
    ASSERT_TRUE(store::put_device_list(*store, l.address, as_bytes(protocol::json::to_json(l))));
  }
  std::optional<protocol::SignedDeviceList> conservato(const protocol::IdentityAddress& a) {
    auto store = test_engine(client).store.lock();
    return *stored_device_list(*store, a);
  }

  Client client;
  test::ChiaveDiProva account;
  protocol::IdentityAddress indirizzo{protocol::RealmId::tenant(kTenant), Uuid::random()};
};

TEST_F(ConElenco, RifiutiDellElencoServito) {
  const auto copia = elenco(5, indirizzo);
  conserva(copia);
  // The served lists have epoch 6 against the stored 5, so age can't be why they are refused; one
  // flipped bit is enough to break the signature.
  auto firmato_male = elenco(6, indirizzo);
  firmato_male.signature[0] ^= 1;
  struct Caso {
    std::string nome;
    protocol::SignedDeviceList servito;
    std::string testo;
  };
  // The two lists for another address are validly signed by the account's key, which shows that
  // the address is checked in its own right, realm and ACI both.
  const std::vector<Caso> casi = {
      {"firma", firmato_male, "elenco dei dispositivi non attendibile: firma non valida"},
      {"altro ACI", elenco(6, {indirizzo.realm, Uuid::random()}),
       "elenco dei dispositivi non attendibile: l'elenco del server e di un altro account"},
      {"altro tenant", elenco(6, {protocol::RealmId::tenant(kAltroTenant), indirizzo.aci}),
       "elenco dei dispositivi non attendibile: l'elenco del server e di un altro account"},
  };
  for (const auto& c : casi) {
    auto esito = check_device_list(test_engine(client), indirizzo, account.identita.verifying, c.servito);
    ASSERT_FALSE(esito) << c.nome;
    EXPECT_EQ(error_code(esito.error()), "elenco_dispositivi") << c.nome;
    EXPECT_EQ(error_text(esito.error()), c.testo) << c.nome;
    EXPECT_EQ(conservato(indirizzo), copia) << c.nome;
  }
}

TEST_F(ConElenco, UnElencoPiuVecchioLasciaQuelloConservato) {
  std::vector<esecuzione::RigaDiRegistro> righe;
  esecuzione::imposta_scarico([&](const esecuzione::RigaDiRegistro& r) { righe.push_back(r); });
  const auto copia = elenco(5, indirizzo);
  conserva(copia);
  // Epoch 4 against a stored 5 is not an error: the stored copy is returned and one log line gives
  // both epochs.
  EXPECT_EQ(*check_device_list(test_engine(client), indirizzo, account.identita.verifying, elenco(4, indirizzo)), copia);
  ASSERT_EQ(righe.size(), 1u);
  EXPECT_EQ(righe[0].campi, (std::vector<std::pair<std::string, std::string>>{{"servita", "4"}, {"conservata", "5"}}));
  // Same epoch, other random device id: on a tie the served list is the one returned.
  const auto pari = elenco(5, indirizzo);
  EXPECT_EQ(*check_device_list(test_engine(client), indirizzo, account.identita.verifying, pari), pari);
  // Storing the older list leaves the copy too.
  EXPECT_TRUE(store_device_list(test_engine(client), indirizzo, Uuid::random(), elenco(4, indirizzo)));
  EXPECT_EQ(conservato(indirizzo), copia);
  // The sink writes to the local righe through a reference, so it has to be removed before that
  // vector is gone.
  esecuzione::imposta_scarico({});

  // A copy under a key that rotated since protects nothing.
  const auto nuova = chiave_nuova();
  const auto ruotato = protocol::sign_device_list(indirizzo, 3, copia.devices, 1, nuova.seme);
  // Epoch 3 is taken over the stored 5, since the copy was signed with the earlier key.
  EXPECT_EQ(*check_device_list(test_engine(client), indirizzo, nuova.identita.verifying, ruotato), ruotato);
}

protocol::DeviceEntry voce(const protocol::IdentityPublic& id, std::string nome, std::optional<std::uint64_t> revocato = {}) {
  return {Uuid::random(), id, std::move(nome), 100, revocato, 0, 0};
}

TEST_F(ConElenco, NovitaDellElencoConservato) {
  ASSERT_TRUE(store::in_write_transaction(*test_engine(client).store.lock(), [&](store::Store& s) {
    return store::identity_save(s, indirizzo, "io", account.seme, test::chiave_nuova().seme);
  }));
  const Uuid noi = Uuid::random();
  const auto questo = protocol::DeviceEntry{noi, chiave_nuova().identita, "questo", 1, std::nullopt, 0, 0};
  const auto titolare = voce(account.identita, "telefono");
  ASSERT_TRUE(store_device_list(test_engine(client), indirizzo, noi, elenco(1, indirizzo, {titolare, questo})));
  EXPECT_TRUE(drain_events(test_engine(client)).empty()) << "il primo elenco non annuncia nulla";

  const auto nuovo = voce(chiave_nuova().identita, "portatile");
  const auto revocato = voce(chiave_nuova().identita, "vecchio", 50);
  // Two devices are new to the list but one event follows: revocato was already revoked, at 50,
  // when it first appeared.
  ASSERT_TRUE(store_device_list(test_engine(client), indirizzo, noi, elenco(2, indirizzo, {titolare, questo, nuovo, revocato})));
  EXPECT_EQ(drain_events(test_engine(client)),
            (std::vector<ClientEvent>{eventi::DispositivoNuovo{nuovo.id.text(), "portatile", 100}}));

  // The account re-enters on a new device and the old holder is revoked.
  stato_di(test_engine(client).chiavi).refused_access_keys.lock()->insert("realm:PUBLIC/aci:x");
  const auto identita_rientro = chiave_nuova().identita;
  // This id is computed from the account's key and the new identity instead of drawn at random,
  // and the device is announced as a re-entry, not as a new device.
  protocol::DeviceEntry rientro{protocol::rejoin_device_id(account.identita.verifying, identita_rientro),
                                identita_rientro, "rientrato", 300, std::nullopt, 0, 0};
  // The former holder is revoked at 300, the instant the new device enters, and that adds no event
  // of its own.
  auto titolare_revocato = titolare;
  titolare_revocato.revoked_at_ms = 300;
  ASSERT_TRUE(store_device_list(test_engine(client), indirizzo, noi,
                                elenco(3, indirizzo, {titolare_revocato, questo, nuovo, revocato, rientro})));
  EXPECT_EQ(drain_events(test_engine(client)),
            (std::vector<ClientEvent>{eventi::AccountRientrato{rientro.id.text(), "rientrato", 300}}));
  // The key planted before this list was stored is gone: a re-entry empties the set.
  EXPECT_TRUE(stato_di(test_engine(client).chiavi).refused_access_keys.lock()->empty());
}

TEST_F(ConElenco, ChiaveDellAccount) {
  const Key32 nostra = account.identita.verifying;
  EXPECT_EQ(load_account_key(test_engine(client), nostra), nostra);
  {
    auto store = test_engine(client).store.lock();
    // 31 bytes are one short of a Key32, so the stored value is passed over and the caller's key
    // is returned, as when nothing is stored.
    ASSERT_TRUE(store::meta_put(*store, "chiave_account", Bytes(31, 7)));
  }
  EXPECT_EQ(load_account_key(test_engine(client), nostra), nostra);
}

}  // namespace
}  // namespace qv::client
