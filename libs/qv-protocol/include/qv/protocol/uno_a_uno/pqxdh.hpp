#pragma once
// The post-quantum initial key agreement of a one-to-one session, on both sides, and the
// making and checking of the prekeys it runs against.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/mlkem.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/envelope.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/uno_a_uno/prekeys.hpp"

namespace qv::protocol {

inline constexpr std::string_view kSignedPreKeyKind = "signed-prekey";
inline constexpr std::string_view kKemPreKeyKind = "kem-prekey";

Bytes prekey_sig_transcript(std::string_view kind, const IdentityAddress& owner, const Uuid& device,
                            ByteView public_key);

struct SignedPreKeyWithSecret {
  SignedPreKey prekey;
  SecretKey32 secret;
};

struct KemPreKeyWithSecret {
  KemPreKey prekey;
  crypto::mlkem::SecretKey secret;
};

SignedPreKeyWithSecret make_signed_prekey(RandomSource& rng, std::uint32_t id, const IdentityAddress& owner,
                                          const Uuid& device, const SecretKey32& signing_seed);
KemPreKeyWithSecret make_kem_prekey(RandomSource& rng, std::uint32_t id, const IdentityAddress& owner,
                                    const Uuid& device, const SecretKey32& signing_seed);

// Both prekey signatures under the bundle's identity; UntrustedPreKey when either fails.
[[nodiscard]] std::expected<void, ProtocolError> verify_prekey_bundle(const PreKeyBundle& bundle);

SecretKey32 pqxdh_root(const SecretKey32& dh1, const SecretKey32& dh2, const SecretKey32& dh3,
                       const std::optional<SecretKey32>& dh4, const SecretKey32& kem_secret);
// The initiator first, whichever side computes it.
Bytes pqxdh_ad_transcript(const IdentityAddress& initiator, const IdentityPublic& initiator_identity,
                          const IdentityAddress& responder, const IdentityPublic& responder_identity);

struct PqxdhSecrets {
  SecretKey32 root;
  Bytes associated_data;
};

struct PqxdhInitiation {
  SecretKey32 root;
  Bytes associated_data;
  InitialMessage message;
};

// The initiating side, against a bundle that has passed verify_prekey_bundle.
[[nodiscard]] std::expected<PqxdhInitiation, ProtocolError> pqxdh_initiate(RandomSource& rng, const IdentityAddress& own_address,
                                                             const IdentityKeyPair& own_identity,
                                                             const PreKeyBundle& bundle,
                                                             std::optional<std::string> username_hint);

// What the responder holds of the prekeys an initial message names.
struct OwnPreKeySecrets {
  const SecretKey32& signed_prekey;
  ByteView kem_secret;
  const SecretKey32* one_time_prekey = nullptr;
};

[[nodiscard]] std::expected<PqxdhSecrets, ProtocolError> pqxdh_respond(const IdentityAddress& own_address,
                                                         const IdentityKeyPair& own_identity,
                                                         const OwnPreKeySecrets& prekeys,
                                                         const InitialMessage& message);

}  // namespace qv::protocol
