// A person's KeyPackages asked of the test service, by name and by account, with the person's
// access keys tried in turn.
#include "gruppi/pacchetti_serviti.hpp"

#include <gtest/gtest.h>

#include "prova_operazioni.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/comune/request_transcripts.hpp"
#include "qv/protocol/gruppi/pubblicazione.hpp"
#include "qv/store/account/access_keys.hpp"
#include "qv/trasporto/api/inviti.hpp"
#include "qv/trasporto/api/pacchetti_di_gruppo.hpp"

namespace qv::client::test {
namespace {

// Publishes bruno's access key and then three KeyPackages of his second device, both signed by his
// first, so that each test starts with b1, b2 and b3 on offer. The checks are EXPECT because
// ASSERT returns from the function, which a constructor does not allow.
struct PacchettiServiti : OperazioniDiGruppo {
  PacchettiServiti() {
    const std::string digest = to_hex(crypto::sha256(chiave));
    protocol::AccessPublication p{bruno.indirizzo, digest, to_hex(chiave), 1, {}};
    // The signed transcript repeats the address, digest, key and number of the publication; a
    // value changed in one place has to change in the other.
    p.proof = crypto::ed25519_sign(bruno.dispositivi[0].firma,
                                   protocol::access_digest_transcript(bruno.indirizzo, digest, to_hex(chiave), 1).value());
    EXPECT_TRUE(s.corri(trasporto::publish_access(*s.client, p)));
    protocol::PublishKeyPackagesRequest r{bruno.indirizzo, {"b1", "b2", "b3"}, bruno.dispositivi[1].id, {}, {}};
    r.proof = crypto::ed25519_sign(bruno.dispositivi[0].firma, protocol::publish_keypackages_transcript(bruno.indirizzo, 3));
    EXPECT_TRUE(s.corri(trasporto::publish_key_packages(*s.client, r)));
  }

  // The store is locked only for this call and is free again when the test goes back to the
  // engine.
  void store_key(const Key32& k) {
    auto store = engine().store.lock();
    ASSERT_TRUE(store::peer_access_key_put(*store, bruno.indirizzo, k, 1, true, false));
  }

  std::expected<protocol::KeyPackagesResponse, ClientError> by_name(std::vector<Key32> keys) {
    return s.corri(fetch_key_packages_by_username(engine(), "bruno", std::move(keys)));
  }

  // An error without a server status gives 0, which equals none of the expected codes.
  static std::uint64_t status(const ClientError& e) {
    EXPECT_EQ(e.codice(), Codice::server);
    return e.server_status().value_or(0);
  }

  // Declared last, yet initialised before the constructor's body runs, which publishes this key.
  Key32 chiave = crypto::sha256(as_bytes("di bruno"));
  Key32 sbagliata = crypto::sha256(as_bytes("di nessuno"));
};

TEST_F(PacchettiServiti, TheStoredKeyComesFirstAndADeclaredOneOnlyWhenItIsAnotherKey) {
  const std::string stored_hex = to_hex(chiave);
  const std::string other_hex = to_hex(sbagliata);
  // With nothing stored and nothing declared the list is empty, which is a valid answer and not an
  // error.
  EXPECT_EQ(access_keys_to_try(engine(), bruno.indirizzo, std::nullopt).value(), std::vector<Key32>{});
  EXPECT_EQ(access_keys_to_try(engine(), bruno.indirizzo, other_hex).value(), std::vector<Key32>{sbagliata});
  store_key(chiave);
  // A declared key is added after the stored one only if it decodes to 32 bytes and differs. The
  // bad ones have 62 digits, 63 digits, and 64 characters that are not hex; each is dropped
  // without an error and the stored key remains.
  const struct {
    std::string_view caso;
    std::optional<std::string> declared;
    std::vector<Key32> keys;
  } casi[] = {
      {"none declared", std::nullopt, {chiave}},
      {"the same key declared", stored_hex, {chiave}},
      {"another key declared", other_hex, {chiave, sbagliata}},
      {"31 bytes declared", other_hex.substr(2), {chiave}},
      {"an odd number of digits", other_hex.substr(1), {chiave}},
      {"not hex", std::string(64, 'z'), {chiave}},
  };
  for (const auto& c : casi) {
    auto keys = access_keys_to_try(engine(), bruno.indirizzo, c.declared);
    ASSERT_TRUE(keys) << c.caso;
    EXPECT_EQ(*keys, c.keys) << c.caso;
  }
}

TEST_F(PacchettiServiti, AKeyAnswered404GivesWayToTheNextAndTheLastAnswerStands) {
  // No key at all still gets an answer. Each successful fetch uses up one package, so the names
  // below tell how many went before.
  auto without = by_name({});
  ASSERT_TRUE(without) << error_text(without.error());
  EXPECT_EQ(without->key_packages, std::vector<std::string>{"b1"});
  EXPECT_EQ(without->address, bruno.indirizzo);

  // The wrong key is answered 404 and takes no package: the right one after it gets b2, not b3.
  auto second = by_name({sbagliata, chiave});
  ASSERT_TRUE(second) << error_text(second.error());
  EXPECT_EQ(second->key_packages, std::vector<std::string>{"b2"});

  // When the keys run out, the caller receives the 404 of the last one.
  auto both_wrong = by_name({sbagliata, sbagliata});
  ASSERT_FALSE(both_wrong);
  EXPECT_EQ(status(both_wrong.error()), 404u);

  // Any answer but a 404 ends the trial: the right key after it is never tried.
  s.servizio.stato().controlli().imponi({"/v1/groups/keypackages", 403, "vietato", "vietato", 1});
  auto refused = by_name({sbagliata, chiave});
  ASSERT_FALSE(refused);
  EXPECT_EQ(status(refused.error()), 403u);

  // Getting b3 shows that neither the two wrong keys nor the 403 used up a package.
  auto by_account = s.corri(fetch_key_packages_by_aci(engine(), bruno.indirizzo.aci, {chiave}));
  ASSERT_TRUE(by_account) << error_text(by_account.error());
  EXPECT_EQ(by_account->key_packages, std::vector<std::string>{"b3"});
}

}  // namespace
}  // namespace qv::client::test
