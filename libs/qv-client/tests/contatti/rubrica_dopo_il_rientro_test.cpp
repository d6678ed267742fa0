/*
 * Checks when the stored identity of a contact gives way to a new account key after the account's
 * re-entry. The fixture saves Ada as a verified contact, puts device lists and at times an account
 * chain head into the store, runs the refresh to its end and reads the contact back. A list that
 * links the new key to the old identity is a proposal that the key directory must confirm. When
 * the chain has a head, that head decides and the directory is not asked. A replacement also
 * removes the verified mark and raises one safety number event.
 */
#include "contatti/rubrica_dopo_il_rientro.hpp"

#include <gtest/gtest.h>

#include "contatti_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "sessione/autenticazione.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/servizio/account_di_prova.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/elenchi_dispositivi.hpp"

namespace qv::client::test {
namespace {

using servizio::prova::AccountDiProva;
using servizio::prova::DispositivoDiProva;
using servizio::prova::nuovo_dispositivo;

// A key directory with a scripted answer, refusing unless a test sets `conferma_`. It counts the
// questions before answering, so `chieste == 0` proves that the decision was made without it.
class ConfermaDiProva final : public ConfermaChiaveAccount {
 public:
  boost::asio::awaitable<std::expected<bool, ClientError>> conferma(Engine&, protocol::IdentityAddress,
                                                                    protocol::IdentityPublic,
                                                                    protocol::IdentityPublic nuova) override {
    ++chieste;
    // Keeps the proposed new key, not the old one, so a test can check exactly what was turned
    // down.
    if (!conferma_) rifiutate.push_back(nuova);
    co_return conferma_;
  }
  bool conferma_ = false;
  int chieste = 0;
  std::vector<protocol::IdentityPublic> rifiutate;
};

struct RientroTest : ContattiTest {
  // The members declared at the end of the struct are already built when this body runs, so `ada`
  // and `directory` can be used here. The engine and the test share the same directory object.
  RientroTest() {
    engine().conferma_chiavi = directory;
    contatto_.address = ada.indirizzo;
    contatto_.username = "ada";
    contatto_.identity = ada.dispositivi[0].identita;
    // Starts as verified so that a test can see the mark survive a refusal and fall with a
    // replacement.
    contatto_.verified = true;
    auto store = engine().store.lock();
    EXPECT_TRUE(store::put_contact(*store, contatto_, 1));
  }

  // Ada's list after re-entry with a new account key: signed by it, the old identity kept
  // under the re-entry id of the new key and the old identity.
  protocol::SignedDeviceList rientrata() {
    const auto& vecchia = ada.dispositivi[0].identita;
    // The entry's id is computed from the new verifying key and the old identity, and this ties
    // the two together: the same entry under a random id proves nothing.
    const protocol::DeviceEntry prova{protocol::rejoin_device_id(nuova.identita.verifying, vecchia), vecchia, "prova",
                                      1000, std::nullopt, 0, 0};
    const protocol::DeviceEntry nuovo{nuova.id, nuova.identita, "nuovo", 2000, std::nullopt, 0, 0};
    return protocol::sign_device_list(ada.indirizzo, 2, {prova, nuovo}, 3000, nuova.firma);
  }
  // Files the list under the address written in it. A test that needs the two to differ must write
  // to the store directly.
  void vista(const protocol::SignedDeviceList& list) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::put_device_list(*store, list.address, as_bytes(protocol::json::to_json(list))));
  }
  protocol::Contact stored() {
    auto store = engine().store.lock();
    // The first dereference opens the result, the second the optional contact, so Ada must be in
    // the store.
    return **store::get_contact(*store, ada.indirizzo);
  }
  std::expected<std::optional<protocol::Contact>, ClientError> rinfresca(const protocol::IdentityAddress& address) {
    return esecuzione::block_on(client->runtime(), refresh_reentered_contact(engine(), address));
  }
  void rinfresca_tutti() { esecuzione::block_on(client->runtime(), refresh_reentered_contacts(engine())); }
  // Empties the event queue while counting, so each call covers what happened since the previous
  // one, and events of other kinds are discarded.
  std::size_t eventi_numero_di_sicurezza() {
    std::size_t n = 0;
    for (const auto& e : drain_events(engine())) n += std::holds_alternative<eventi::SafetyNumberChanged>(e) ? 1 : 0;
    return n;
  }

  AccountDiProva ada{"ada"};
  DispositivoDiProva nuova = nuovo_dispositivo();
  protocol::Contact contatto_;
  std::shared_ptr<ConfermaDiProva> directory = std::make_shared<ConfermaDiProva>();
};

TEST_F(RientroTest, TheProofAloneDoesNotReplaceTheKey) {
  // A list like this is public data: the service could have written it.
  ASSERT_EQ(reentered_account_key(ada.dispositivi[0].identita, rientrata()), nuova.identita);
  vista(rientrata());
  auto r = rinfresca(ada.indirizzo);
  ASSERT_TRUE(r);
  EXPECT_EQ((*r)->identity, ada.dispositivi[0].identita);
  EXPECT_EQ(stored().identity, ada.dispositivi[0].identita);
  EXPECT_TRUE(stored().verified);
  EXPECT_EQ(directory->rifiutate, std::vector{nuova.identita});
  EXPECT_EQ(eventi_numero_di_sicurezza(), 0U);
}

TEST_F(RientroTest, ConfirmedByTheKeyDirectoryTheKeyIsReplaced) {
  directory->conferma_ = true;
  vista(rientrata());
  rinfresca_tutti();
  // The new key was not the one verified, so the mark must not carry over to it.
  EXPECT_EQ(stored().identity, nuova.identita);
  EXPECT_FALSE(stored().verified);
  EXPECT_EQ(eventi_numero_di_sicurezza(), 1U);
  // Nothing more to prove the second time.
  rinfresca_tutti();
  EXPECT_EQ(eventi_numero_di_sicurezza(), 0U);
}

TEST_F(RientroTest, TheSessionsRoundAfterAReentryRefreshesTheAddressBook) {
  directory->conferma_ = true;
  vista(rientrata());
  // The refresh is not called here: the step before connecting has to run it by itself.
  ASSERT_TRUE(esecuzione::block_on(client->runtime(), before_connecting(engine())));
  EXPECT_EQ(stored().identity, nuova.identita);
}

TEST_F(RientroTest, TheAccountChainDecidesWhenItHasAHead) {
  vista(rientrata());
  {
    auto store = engine().store.lock();
    // The chain head still names the old identity, so the proving list is not even put to the
    // directory.
    ASSERT_TRUE(store::catena_account_put(*store, ada.indirizzo, {1, {}}, ada.dispositivi[0].identita));
  }
  EXPECT_TRUE(rinfresca(ada.indirizzo));
  EXPECT_EQ(stored().identity, ada.dispositivi[0].identita);
  EXPECT_TRUE(directory->rifiutate.empty());
  {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::catena_account_put(*store, ada.indirizzo, {2, {}}, nuova.identita));
  }
  EXPECT_TRUE(rinfresca(ada.indirizzo));
  EXPECT_EQ(stored().identity, nuova.identita);
  // The directory would have refused, as `conferma_` is still false, yet the key was replaced: the
  // head alone was enough.
  EXPECT_EQ(directory->chieste, 0);
}

TEST_F(RientroTest, ListsThatProveNothingChangeNothing) {
  // With a directory ready to agree, an unchanged contact can be explained by the lists alone.
  directory->conferma_ = true;
  const auto& vecchia = ada.dispositivi[0].identita;
  // Still signed by the stored key, even with a re-entry entry in it.
  auto stessa = rientrata();
  // Same devices, signed again with the old key: the account key has not changed, so there is
  // nothing to move to.
  stessa = protocol::sign_device_list(ada.indirizzo, 5, stessa.devices, 4000, ada.dispositivi[0].firma);
  EXPECT_EQ(reentered_account_key(vecchia, stessa), std::nullopt);
  // Signed by a new key without the old identity.
  const protocol::DeviceEntry solo{nuova.id, nuova.identita, "nuovo", 2000, std::nullopt, 0, 0};
  EXPECT_EQ(reentered_account_key(vecchia, protocol::sign_device_list(ada.indirizzo, 5, {solo}, 4000, nuova.firma)),
            std::nullopt);
  // The old identity under another id.
  auto altro_id = rientrata();
  for (auto& e : altro_id.devices) {
    if (e.identity == vecchia) e.id = Uuid::random();
  }
  // Changing an id breaks the earlier signature, so the list is signed again. The wrong id is then
  // its one remaining defect.
  altro_id = protocol::sign_device_list(ada.indirizzo, 5, altro_id.devices, 4000, nuova.firma);
  EXPECT_EQ(reentered_account_key(vecchia, altro_id), std::nullopt);

  // A proving list of another address, stored for Ada's, never changes the contact.
  auto d_altri = rientrata();
  d_altri.address = {protocol::RealmId::public_realm(), Uuid::random()};
  {
    auto store = engine().store.lock();
    // Written under Ada's address although the list names another one; `vista` would have filed it
    // under that other address.
    ASSERT_TRUE(store::put_device_list(*store, ada.indirizzo, as_bytes(protocol::json::to_json(d_altri))));
  }
  EXPECT_TRUE(rinfresca(ada.indirizzo));
  EXPECT_EQ(stored().identity, vecchia);
  EXPECT_EQ(directory->chieste, 0);
  // No contact: nothing.
  auto nessuno = rinfresca(d_altri.address);
  ASSERT_TRUE(nessuno);
  // An address without a contact is a success with an empty value, not an error.
  EXPECT_EQ(*nessuno, std::nullopt);
}

}  // namespace
}  // namespace qv::client::test
