/*
 * Builds both ends of a session in memory, with real key agreement and no transport. A Party
 * supplies the identity, PublishedPreKeys holds the responder's secrets with their public halves,
 * and open_session_pair runs the exchange and sets up a ratchet on each side. TwoDevices owns the
 * whole arrangement. Keys and ids come from the RandomSource passed in, so the order of the draws
 * is part of the result for a given seed.
 */
#pragma once
// Two devices that open a one-to-one session the way the key directory and the receiving
// path do: the initiator from the peer's verified prekey bundle, the responder from the
// initial message.

#include <gtest/gtest.h>

#include <optional>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"
#include "qv/protocol/uno_a_uno/session.hpp"
#include "qv/test/one_to_one_session.hpp"

namespace qv::protocol::test {

struct Party {
  IdentityAddress address;
  Uuid device;
  IdentityKeyPair identity;

  // Draws the account id, the device id, the signing seed and then the DH seed. Reordering them
  // changes the identities that a seeded test gets.
  Party(RandomSource& rng, RealmId realm) {
    address = {std::move(realm), Uuid::random(rng)};
    device = Uuid::random(rng);
    auto seed = rng.bytes(32);
    auto dh = rng.bytes(32);
    identity = *identity_keys_from_seeds(seed, dh);
  }
  IdentityPublic public_keys() const { return identity_public_keys(identity); }
};

// Keeps the secrets beside the public prekeys, because the responder needs them later to answer.
// The key ids 11, 22 and 33 differ so that one kind cannot pass for another. The signed and KEM
// prekeys are made with the owner's signing seed, so the bundle has to be built for that same
// owner.
struct PublishedPreKeys {
  SignedPreKeyWithSecret signed_prekey;
  KemPreKeyWithSecret kem_prekey;
  SecretKey32 one_time_secret;
  OneTimePreKey one_time;

  PublishedPreKeys(RandomSource& rng, const Party& owner)
      : signed_prekey(make_signed_prekey(rng, 11, owner.address, owner.device, owner.identity.signing_seed)),
        kem_prekey(make_kem_prekey(rng, 22, owner.address, owner.device, owner.identity.signing_seed)) {
    rng.fill(one_time_secret.mut());
    one_time = {33, crypto::x25519_public(one_time_secret)};
  }

  // Without the flag the one-time prekey stays nullopt, so the same published keys can serve both
  // kinds of handshake.
  PreKeyBundle bundle(const Party& owner, bool with_one_time) const {
    PreKeyBundle b{owner.address, owner.device, owner.public_keys(), signed_prekey.prekey, std::nullopt,
                   kem_prekey.prekey};
    if (with_one_time) b.one_time_prekey = one_time;
    return b;
  }
};

// Sets up the two identities and the root. The caller still has to assign the ratchet, as
// open_session_pair does for each side.
inline OneToOneSession session_shell(const Party& self, const Party& peer, const SecretKey32& root) {
  return qv::test::session_between(self.address, self.public_keys(), peer.address, peer.public_keys(), root);
}

struct SessionPair {
  OneToOneSession initiator;
  OneToOneSession responder;
};

inline SessionPair open_session_pair(RandomSource& rng, const Party& alice, const Party& bob,
                                     const PublishedPreKeys& bob_keys, bool with_one_time) {
  auto bundle = bob_keys.bundle(bob, with_one_time);
  EXPECT_TRUE(verify_prekey_bundle(bundle));
  auto started = pqxdh_initiate(rng, alice.address, alice.identity, bundle, std::nullopt);
  EXPECT_TRUE(started) << started.error().debug();

  SessionPair pair{session_shell(alice, bob, started->root), {}};
  pair.initiator.ratchet =
      *ratchet_init_initiator(started->root, started->associated_data, bundle.signed_prekey.public_key, rng);
  pair.initiator.iniziale = started->message;

  // The one-time secret must be passed exactly when the bundle carried its public key, otherwise
  // the two sides mix different inputs and reach different roots. These secrets borrow from
  // bob_keys, which must outlive the call.
  OwnPreKeySecrets secrets{bob_keys.signed_prekey.secret, bob_keys.kem_prekey.secret.view(),
                           with_one_time ? &bob_keys.one_time_secret : nullptr};
  auto answered = pqxdh_respond(bob.address, bob.identity, secrets, started->message);
  EXPECT_TRUE(answered) << answered.error().debug();
  pair.responder = session_shell(bob, alice, answered->root);
  // This ratchet starts from the secret of the signed prekey whose public half the initiator's
  // ratchet was given. The two must be the same key pair.
  pair.responder.ratchet =
      ratchet_init_responder(answered->root, answered->associated_data, bob_keys.signed_prekey.secret, rng);
  return pair;
}

// Two public-realm devices with a session opened between them.
struct TwoDevices {
  // Members are initialised in declaration order and the ones below draw from rng, so it has to
  // stay first and pair last.
  SeededRandom rng;
  Party alice{rng, RealmId::public_realm()};
  Party bob{rng, RealmId::public_realm()};
  PublishedPreKeys bob_keys{rng, bob};
  SessionPair pair;

  TwoDevices(std::uint64_t seed, bool with_one_time)
      : rng(seed), pair(open_session_pair(rng, alice, bob, bob_keys, with_one_time)) {}
};

}  // namespace qv::protocol::test
