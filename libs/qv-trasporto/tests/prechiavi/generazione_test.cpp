/*
 * These tests generate prekeys into a real store in a temporary folder and check both sides of the
 * result: the public keys handed back for publishing and the secrets left in the store. A shared
 * helper recomputes public halves and verifies signatures with the identity key derived from the
 * fixture's seed. One test covers a numbered batch, the other a whole set with its long-lived keys
 * and the metadata written beside them.
 */
#include "qv/trasporto/prechiavi/generazione.hpp"

#include <gtest/gtest.h>

#include <filesystem>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/store/account/prekey.hpp"
#include "qv/store/base/meta.hpp"
#include "qv/test/temporary_folder.hpp"

namespace qv::trasporto {
namespace {

using store::PrekeyKind;

struct GenerazioneTest : ::testing::Test {
  GenerazioneTest() {
    Key32 k;
    k.fill(3);
    auto aperto = store::store_open((cartella.path / "morvane.qvdb").string(), SecretKey32(k));
    if (!aperto) throw std::runtime_error(aperto.error().text());
    // The store is optional because it can only be built once opening has succeeded, inside the
    // constructor body.
    magazzino.emplace(std::move(*aperto));
    seme.mut()[0] = 9;
  }

  std::vector<std::uint32_t> ids(PrekeyKind kind) { return *store::prekey_ids_of_kind(*magazzino, kind); }

  // Every KEM prekey's signature and every one-time secret's public half, as a peer would check them.
  void verifica(const std::vector<protocol::OneTimePreKey>& una_volta, const std::vector<protocol::KemPreKey>& kem) {
    // The loop indexes both lists together, so equal lengths are required first. A failed ASSERT
    // leaves only this helper, and the calling test carries on.
    ASSERT_EQ(una_volta.size(), kem.size());
    const Key32 chiave = crypto::ed25519_public_from_seed(seme);
    for (std::size_t i = 0; i < kem.size(); ++i) {
      EXPECT_EQ(una_volta[i].id, kem[i].id);
      EXPECT_FALSE(kem[i].last_resort);
      // The signed transcript binds the key kind, the address, the device and the public key, so a
      // signature made for another device or kind would not verify.
      EXPECT_TRUE(crypto::verify_signature(
          chiave, protocol::prekey_sig_transcript(protocol::kKemPreKeyKind, indirizzo, device, kem[i].public_key),
          kem[i].signature));
      auto segreto = *store::prekey_secret_get(*magazzino, PrekeyKind::OneTime, una_volta[i].id);
      ASSERT_TRUE(segreto);
      SecretKey32 s;
      std::copy(segreto->begin(), segreto->end(), s.mut().begin());
      // Deriving the public key again from the stored secret proves that the two halves belong
      // together under the same id.
      EXPECT_EQ(crypto::x25519_public(s), una_volta[i].public_key);
      // The stored secret must already be clamped as X25519 asks: the low three bits clear and, in
      // the last byte, the top bit clear with the next one set, so masking with 0xc0 gives 0x40.
      EXPECT_EQ(s.view()[0] & 7, 0);
      EXPECT_EQ(s.view()[31] & 0xc0, 0x40);
    }
  }

  // Declared before the store, so it is destroyed after it: the database is closed before its
  // folder goes away.
  test::TemporaryFolder cartella;
  std::optional<store::Store> magazzino;
  protocol::IdentityAddress indirizzo{protocol::RealmId::public_realm(), Uuid::random()};
  Uuid device = Uuid::random();
  SecretKey32 seme;
};

// Starting at 40 with a count of 5 gives ids 40 to 44. The one-time and KEM keys use the same
// numbers, kept apart in the store by their kind.
TEST_F(GenerazioneTest, ABatchHasConsecutiveIdsAndItsSecretsAreStored) {
  auto batch = make_one_time_prekeys(*magazzino, indirizzo, device, seme, 40, 5);
  ASSERT_TRUE(batch) << batch.error().text();
  std::vector<std::uint32_t> attesi{40, 41, 42, 43, 44};
  std::vector<std::uint32_t> avuti;
  for (const auto& k : batch->one_time_prekeys) avuti.push_back(k.id);
  EXPECT_EQ(avuti, attesi);
  EXPECT_EQ(ids(PrekeyKind::OneTime), attesi);
  EXPECT_EQ(ids(PrekeyKind::Kem), attesi);
  verifica(batch->one_time_prekeys, batch->kem_one_time);
}

// Both rounds share one store, so the second call also shows that a set can be made where one
// already exists, with the same ids for the long-lived keys.
TEST_F(GenerazioneTest, AWholeSetOfNoOneTimeKeysStillHasItsTwoLongLivedKeys) {
  for (std::uint32_t n : {0u, 3u}) {
    SCOPED_TRACE(n);
    auto set = make_prekey_set(*magazzino, indirizzo, device, seme, n, 0x0102030405060708);
    ASSERT_TRUE(set) << set.error().text();
    EXPECT_EQ(set->signed_prekey.id, 1u);
    // This is 2^32 - 1, the largest id that 32 bits can hold.
    EXPECT_EQ(set->kem_last_resort.id, 4294967295u);
    EXPECT_TRUE(set->kem_last_resort.last_resort);
    EXPECT_EQ(set->one_time_prekeys.size(), n);
    verifica(set->one_time_prekeys, set->kem_one_time);
    EXPECT_EQ(*store::id_last_resort_get(*magazzino), 4294967295u);
    auto quando = *store::meta_get(*magazzino, "prekey_rinnovate");
    ASSERT_TRUE(quando);
    // The time passed in as 0x0102030405060708 is stored as eight bytes, most significant first.
    EXPECT_EQ(Bytes(quando->begin(), quando->end()), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
    for (const auto* chiave : {"corredo_rifatto_24_settembre", "accesso_ripubblicato_25_settembre"}) {
      auto fatto = *store::meta_get(*magazzino, chiave);
      ASSERT_TRUE(fatto);
      EXPECT_EQ(Bytes(fatto->begin(), fatto->end()), Bytes{'1'});
    }
    const Key32 chiave = crypto::ed25519_public_from_seed(seme);
    EXPECT_TRUE(crypto::verify_signature(
        chiave,
        protocol::prekey_sig_transcript(protocol::kSignedPreKeyKind, indirizzo, device, set->signed_prekey.public_key),
        set->signed_prekey.signature));
    // The outer dereference opens the result of the read; what is tested is whether a secret is
    // there under that id.
    EXPECT_TRUE(*store::prekey_secret_get(*magazzino, PrekeyKind::Kem, 4294967295u));
  }
}

}  // namespace
}  // namespace qv::trasporto
