/*
 * Whether messages to a contact can go sealed hangs on an access key stored for that contact: the
 * same address answers false before the key is put and true afterwards. A text that is no address
 * gives an error, which is kept apart from a plain false.
 */
#include "qv/client/facciata/consegna_sigillata.hpp"

#include <gtest/gtest.h>

#include "prova_client.hpp"
#include "qv/client/client.hpp"
#include "qv/client/engine.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/store/contatti/contatti.hpp"
#include "qv/client/prova/motore.hpp"

namespace qv::client::test {
namespace {

TEST(ConsegnaSigillata, OnlyAStoredAccessKeyLetsMessagesGoSealed) {
  Client client = apri(config_di_prova());
  protocol::Contact c;
  c.address = {protocol::RealmId::public_realm(), Uuid::random()};
  c.username = "bea";
  ASSERT_TRUE(store::put_contact(*test_engine(client).store.lock(), c, 1));
  const auto testo = protocol::address_to_text(c.address);
  EXPECT_FALSE(*sealed_delivery(client, testo));
  Key32 chiave;
  chiave.fill(7);
  ASSERT_TRUE(store::peer_access_key_put(*test_engine(client).store.lock(), c.address, chiave, 1, false, true));
  EXPECT_TRUE(*sealed_delivery(client, testo));
  EXPECT_FALSE(sealed_delivery(client, "non un indirizzo"));
}

}  // namespace
}  // namespace qv::client::test
