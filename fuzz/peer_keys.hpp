#pragma once
// One peer's published keys, made with the project's own writers: its identity, a prekey
// bundle of its device with every signature valid, and its signed list of devices.

#include <string>
#include <string_view>

#include "people.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/fiducia/device_list.hpp"
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

namespace qv::fuzz {

struct PeerKeys {
  protocol::IdentityAddress address = address_of(7);
  Uuid device = uuid_of(8);
  protocol::IdentityKeyPair identity = identity_of("peer");
  protocol::SignedPreKeyWithSecret signed_prekey;
  protocol::KemPreKeyWithSecret kem_prekey;
  SecretKey32 one_time_secret = key_of("peer one-time");
  protocol::PreKeyBundle bundle;
  protocol::SignedDeviceList device_list;

  PeerKeys() {
    SeededRandom rng(7);
    signed_prekey = protocol::make_signed_prekey(rng, 1, address, device, identity.signing_seed);
    kem_prekey = protocol::make_kem_prekey(rng, 2, address, device, identity.signing_seed);
    bundle.address = address;
    bundle.device = device;
    bundle.identity = protocol::identity_public_keys(identity);
    bundle.signed_prekey = signed_prekey.prekey;
    bundle.one_time_prekey = protocol::OneTimePreKey{3, crypto::x25519_public(one_time_secret)};
    bundle.kem_prekey = kem_prekey.prekey;
    protocol::DeviceEntry entry{device, bundle.identity, "portatile", 1000, std::nullopt, 1, 0};
    device_list = protocol::sign_device_list(address, 1, {entry}, 1000, identity.signing_seed);
  }
};

inline const PeerKeys& peer_keys() {
  static const PeerKeys made;
  return made;
}

// The bundle as the peer would sign it over what it holds: the peer's identity, both prekey
// signatures made anew.
inline void sign_bundle_again(protocol::PreKeyBundle& bundle) {
  const auto& peer = peer_keys();
  const auto sign = [&](std::string_view kind, ByteView public_key) {
    return crypto::ed25519_sign(peer.identity.signing_seed,
                                protocol::prekey_sig_transcript(kind, bundle.address, bundle.device, public_key));
  };
  bundle.identity.verifying = peer.identity.verifying;
  bundle.signed_prekey.signature = sign(protocol::kSignedPreKeyKind, bundle.signed_prekey.public_key);
  bundle.kem_prekey.signature = sign(protocol::kKemPreKeyKind, bundle.kem_prekey.public_key);
}

}  // namespace qv::fuzz
