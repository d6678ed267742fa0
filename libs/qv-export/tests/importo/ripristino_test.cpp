// A restore: the archive's identity, keys and settings become this device's, into a store that
// holds no account; whatever cannot be used is passed over, whatever names a key and does not
// read fails the whole archive.

#include <gtest/gtest.h>

#include <functional>

#include "importo/importo_di_prova.hpp"
#include "qv/client/chiavi.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/store/account/account.hpp"
#include "qv/store/account/identita.hpp"
#include "qv/store/account/profilo.hpp"
#include "qv/store/base/meta.hpp"

namespace qv::esportazione {
namespace {

using namespace prova;
using Kind = ImportScope::Kind;

// A well-formed UUID, so a restore adopts it. The pass-over test swaps it for text that is no UUID
// and expects some other id in the store.
constexpr std::string_view kDevice = "5f0c2a4e-8d1b-4c3a-9e7f-1a2b3c4d5e6f";

// The size counts bytes, not digits: the default 32 gives 64 hex characters, and 31 gives the
// 62-digit key of the pass-over cases.
SecretString hex_secret(std::uint8_t fill, std::size_t n = 32) {
  const auto text = to_hex(Bytes(n, fill));
  return SecretString(text.begin(), text.end());
}

// The identity of another address than this store's own: a restore does not compare them.
Identity restored_identity() {
  // Each secret repeats a byte of its own (1, 2, 3, 4), so a value stored in another's place fails
  // the comparisons below.
  Identity id = own_identity(address(9));
  id.device = std::string(kDevice);
  id.signing_seed = hex_secret(1);
  id.dh_secret = hex_secret(2);
  id.access_key = hex_secret(3);
  id.mio_nome = "Anna";
  id.riserva = hex_secret(4);
  return id;
}

// Builds the pair straight from raw seeds, apart from the import, to compare with what the store
// gives back. keys_of(1, 2) matches the seeds in restored_identity().
protocol::IdentityKeyPair keys_of(std::uint8_t seed, std::uint8_t dh) {
  return *protocol::identity_keys_from_seeds(Bytes(32, seed), Bytes(32, dh));
}

TEST_F(ImportTest, ARestoreStoresTheIdentityTheDeviceAndTheKeys) {
  const auto got = must_import(archive_of({Frame(restored_identity())}), Kind::FullRestore);
  EXPECT_TRUE(got.chiave_di_accesso);
  const auto stored = store::identity_load(s());
  ASSERT_TRUE(stored);
  EXPECT_EQ(protocol::address_to_text(stored->address), address(9));
  EXPECT_EQ(stored->username, "anna");
  const auto attese = keys_of(1, 2);
  EXPECT_EQ(stored->keys.verifying, attese.verifying);
  EXPECT_EQ(store::device_id_get(s())->text(), kDevice);
  // The archive carries the access key as 64 hex digits, while the store holds the 32 bytes they
  // spell.
  const auto chiave = store::meta_get(s(), "access_key");
  ASSERT_TRUE(chiave && *chiave);
  EXPECT_EQ(Bytes((*chiave)->begin(), (*chiave)->end()), Bytes(32, 3));
  EXPECT_TRUE(store::meta_get(s(), client::kNomeDaChiedereAiFratelli)->has_value());
  // Without an account key in the archive the identity's own signing key is the account's.
  EXPECT_EQ(**store::chiave_account_get(s()), attese.verifying);
  EXPECT_EQ(store::load_profilo(s())->nome_mostrato, "Anna");
}

// The identity's own keys come from seeds 1 and 2 and the account's from 7 and 8, so finding the
// latter shows that an account key in the archive wins over the fallback to the identity's signing
// key.
TEST_F(ImportTest, ARestoreTakesTheAccountKeyPairWhenItsHalvesAgree) {
  const auto conto = keys_of(7, 8);
  Identity id = restored_identity();
  id.chiave_account = to_hex(conto.verifying);
  // The private part is one string of 128 digits, 64 bytes: the signing seed first, then the DH
  // secret. Swapped halves would give a verifying key other than the one in chiave_account.
  const auto privata = to_hex(Bytes(32, 7)) + to_hex(Bytes(32, 8));
  id.chiave_account_privata = SecretString(privata.begin(), privata.end());
  must_import(archive_of({Frame(id)}), Kind::FullRestore);
  EXPECT_EQ(**store::chiave_account_get(s()), conto.verifying);
  const auto coppia = store::load_account_private_key(s());
  ASSERT_TRUE(coppia && *coppia);
  EXPECT_EQ((*coppia)->verifying, conto.verifying);
}

TEST_F(ImportTest, WhatARestoreCannotUseIsPassedOver) {
  struct Caso {
    std::string what;
    // A plain function pointer is enough because these lambdas capture nothing.
    void (*change)(Identity&);
  };
  const Caso casi[] = {
      {"an access key of 62 digits", [](Identity& id) { id.access_key = hex_secret(3, 31); }},
      {"an access key not in hex", [](Identity& id) { id.access_key = SecretString(64, 'z'); }},
      {"no access key", [](Identity& id) { id.access_key = SecretString(); }},
  };
  for (const auto& c : casi) {
    // Each round needs a store of its own: the restore succeeds and leaves an account behind, and
    // a full restore wants a store without one.
    qv::test::TemporaryFolder altro;
    auto store = store::store_open((altro.path / "morvane.qvdb").string(), SecretKey32(Key32{}));
    ASSERT_TRUE(store);
    Identity id = restored_identity();
    c.change(id);
    // The device id is spoiled in every round, so a bad id and an unusable access key are passed
    // over in the same import.
    id.device = "non un uuid";
    RichiestaDiImporto r;
    r.passphrase = kPassphrase;
    r.scope = {Kind::FullRestore, {}};
    r.derive = derive_quickly;
    const auto got = import_artefact_from_bytes(*store, archive_of({Frame(id)}), r);
    ASSERT_TRUE(got) << c.what << ": " << client::error_text(got.error());
    EXPECT_FALSE(got->chiave_di_accesso) << c.what;
    EXPECT_FALSE(store::meta_get(*store, "access_key")->has_value()) << c.what;
    // The identity is stored all the same, with an id of the device's own.
    EXPECT_TRUE(*store::identity_exists(*store)) << c.what;
    EXPECT_NE(store::device_id_get(*store)->text(), kDevice) << c.what;
  }
}

// Unlike the access key and the device id, the address and these keys cannot be skipped: one bad
// value refuses the whole archive, valid frames included.
TEST_F(ImportTest, ARestoreWhoseKeysDoNotReadFailsAndLeavesTheStoreAsItWas) {
  // Well-formed and 64 bytes long, so it gets past the hex and length checks. Its DH half agrees
  // with keys_of(7, 8), but signing seed 9 gives a different verifying key.
  const std::string altra = to_hex(Bytes(32, 9)) + to_hex(Bytes(32, 8));
  struct Caso {
    std::string what;
    // A std::function here, since the last case captures altra and a capturing lambda does not
    // convert to a function pointer.
    std::function<void(Identity&)> change;
    std::string text;
  };
  // The DH secret of three 'a' characters has only valid digits, but an odd count of them spells
  // no whole bytes, so it is refused as not hexadecimal.
  const Caso casi[] = {
      {"address", [](Identity& id) { id.address = "altro"; }, "errore di backup: indirizzo non valido: altro"},
      {"seed not hex", [](Identity& id) { id.signing_seed = SecretString(64, 'x'); },
       "errore di backup: seme non esadecimale"},
      {"secret not hex", [](Identity& id) { id.dh_secret = SecretString(3, 'a'); },
       "errore di backup: chiave non esadecimale"},
      {"account key not hex", [](Identity& id) { id.chiave_account = "zz"; },
       "errore di backup: chiave dell'account illeggibile"},
      {"private part of 63 bytes",
       [](Identity& id) {
         // Valid hex of 126 digits, one byte short of the two 32-byte halves, so only the length
         // is wrong.
         const auto t = to_hex(Bytes(63, 7));
         id.chiave_account_privata = SecretString(t.begin(), t.end());
       },
       "errore di backup: chiave dell'account illeggibile"},
      {"private part of another key",
       [&](Identity& id) {
         id.chiave_account = to_hex(keys_of(7, 8).verifying);
         id.chiave_account_privata = SecretString(altra.begin(), altra.end());
       },
       "errore di backup: la chiave privata dell'account non e quella dell'account"},
  };
  // One dump serves all the rounds: they share the fixture's store, and each failed import must
  // leave it equal to this.
  const auto before = dump();
  for (const auto& c : casi) {
    Identity id = restored_identity();
    c.change(id);
    // The valid contact after the identity would show up in the dump if the import went on past
    // the bad value.
    const auto got = import(archive_of({Frame(id), Frame(contact(1))}), Kind::FullRestore);
    ASSERT_FALSE(got) << c.what;
    EXPECT_EQ(client::error_text(got.error()), c.text) << c.what;
    EXPECT_EQ(dump(), before) << c.what;
  }
  // 31 bytes in valid hex, so the seed fails on its length alone. Only the refusal and the
  // untouched store are checked here, not the wording.
  Identity corto = restored_identity();
  corto.signing_seed = hex_secret(1, 31);
  const auto got = import(archive_of({Frame(corto)}), Kind::FullRestore);
  ASSERT_FALSE(got);
  EXPECT_EQ(dump(), before);
}

}  // namespace
}  // namespace qv::esportazione
