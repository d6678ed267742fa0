/*
 * Runs a key agreement that mixes X25519 with ML-KEM, so that two parties reach the same root
 * secret from one message. The responder's prekeys are signed over a transcript and travel in a
 * bundle; the initiator derives the root from that bundle and produces an InitialMessage, from
 * which the responder repeats the same products with its own secrets. Both sides end in pqxdh_root
 * and pqxdh_ad_transcript, so the order of inputs there is part of the protocol. Checking the
 * bundle's signatures is a separate call, verify_prekey_bundle, which belongs before
 * pqxdh_initiate.
 */
#include "qv/protocol/uno_a_uno/pqxdh.hpp"

#include <array>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/signature.hpp"
#include "qv/protocol/comune/labels.hpp"

namespace qv::protocol {

namespace {

constexpr std::string_view kPrekeySigLabel = "morvane/v1/prekey-sig";
constexpr std::string_view kAdLabel = "morvane/v1/ad";

std::array<std::uint8_t, 64> identity_bytes(const IdentityPublic& identity) {
  std::array<std::uint8_t, 64> out{};
  std::copy(identity.verifying.begin(), identity.verifying.end(), out.begin());
  std::copy(identity.dh.begin(), identity.dh.end(), out.begin() + 32);
  return out;
}

// Rebuilds the transcript from the bundle's own address and device, so a signature made for
// another owner, device or kind of prekey does not verify and comes back as UntrustedPreKey.
std::expected<void, ProtocolError> check_prekey(std::string_view kind, const PreKeyBundle& bundle, ByteView public_key,
                                                const Sig64& signature) {
  auto transcript = prekey_sig_transcript(kind, bundle.address, bundle.device, public_key);
  if (!crypto::verify_signature(bundle.identity.verifying, transcript, signature)) {
    return std::unexpected(ProtocolError::Kind::UntrustedPreKey);
  }
  return {};
}

}  // namespace

Bytes prekey_sig_transcript(std::string_view kind, const IdentityAddress& owner, const Uuid& device,
                            ByteView public_key) {
  ByteWriter w;
  // A zero byte closes each field before the key, which runs to the end. Since kind is among them,
  // a signature over a signed prekey cannot pass for one over a KEM prekey. Signer and verifier
  // both call this function, and any change to the layout invalidates signatures already made.
  w.text(kPrekeySigLabel).u8(0).text(kind).u8(0).text(address_to_text(owner)).u8(0).bytes(device.bytes).u8(0);
  w.bytes(public_key);
  return w.finish();
}

SignedPreKeyWithSecret make_signed_prekey(RandomSource& rng, std::uint32_t id, const IdentityAddress& owner,
                                          const Uuid& device, const SecretKey32& signing_seed) {
  SignedPreKeyWithSecret made;
  // The order matters: the public key derives from the filled secret, and the signature covers
  // that public key.
  rng.fill(made.secret.mut());
  made.prekey.id = id;
  made.prekey.public_key = crypto::x25519_public(made.secret);
  made.prekey.signature = crypto::ed25519_sign(
      signing_seed, prekey_sig_transcript(kSignedPreKeyKind, owner, device, made.prekey.public_key));
  return made;
}

KemPreKeyWithSecret make_kem_prekey(RandomSource& rng, std::uint32_t id, const IdentityAddress& owner,
                                    const Uuid& device, const SecretKey32& signing_seed) {
  auto pair = crypto::mlkem::generate(rng);
  // Only the secret half is moved out of pair, so its public key can still be read below.
  KemPreKeyWithSecret made{{}, std::move(pair.secret_key)};
  made.prekey.id = id;
  made.prekey.public_key.assign(pair.public_key.begin(), pair.public_key.end());
  made.prekey.signature =
      crypto::ed25519_sign(signing_seed, prekey_sig_transcript(kKemPreKeyKind, owner, device, made.prekey.public_key));
  made.prekey.last_resort = true;
  return made;
}

std::expected<void, ProtocolError> verify_prekey_bundle(const PreKeyBundle& bundle) {
  QV_TRY_VOID(check_prekey(kSignedPreKeyKind, bundle, bundle.signed_prekey.public_key, bundle.signed_prekey.signature));
  return check_prekey(kKemPreKeyKind, bundle, bundle.kem_prekey.public_key, bundle.kem_prekey.signature);
}

SecretKey32 pqxdh_root(const SecretKey32& dh1, const SecretKey32& dh2, const SecretKey32& dh3,
                       const std::optional<SecretKey32>& dh4, const SecretKey32& kem_secret) {
  // The input is 32 bytes of 0xFF, then dh1, dh2, dh3, dh4 if there is one, and the KEM secret:
  // 160 bytes without dh4, 192 with it. Both sides must feed the same parts in the same order or
  // their roots differ.
  SecretBytes ikm(32, 0xFF);
  for (const SecretKey32* part : {&dh1, &dh2, &dh3}) ikm.insert(ikm.end(), part->view().begin(), part->view().end());
  if (dh4) ikm.insert(ikm.end(), dh4->view().begin(), dh4->view().end());
  ikm.insert(ikm.end(), kem_secret.view().begin(), kem_secret.view().end());
  SecretKey32 prk{crypto::hkdf_sha256_extract({}, ikm)};
  Key32 root = hmac_label(prk.expose(), KdfLabel::PqxdhRoot, {});
  SecretKey32 out{root};
  // The root has been copied into out, so this wipes the plain copy that hmac_label returned.
  secure_wipe(root.data(), root.size());
  return out;
}

// The initiator comes first whichever side is computing: pqxdh_initiate passes its own address and
// keys there, pqxdh_respond passes the sender's. Swapping them on one side would give the two ends
// different associated data.
Bytes pqxdh_ad_transcript(const IdentityAddress& initiator, const IdentityPublic& initiator_identity,
                          const IdentityAddress& responder, const IdentityPublic& responder_identity) {
  ByteWriter w;
  w.text(kAdLabel).u8(0);
  w.framed_text(address_to_text(initiator));
  w.framed(identity_bytes(initiator_identity));
  w.framed_text(address_to_text(responder));
  w.framed(identity_bytes(responder_identity));
  return w.finish();
}

std::expected<PqxdhInitiation, ProtocolError> pqxdh_initiate(RandomSource& rng, const IdentityAddress& own_address,
                                                             const IdentityKeyPair& own_identity,
                                                             const PreKeyBundle& bundle,
                                                             std::optional<std::string> username_hint) {
  SecretKey32 ephemeral;
  rng.fill(ephemeral.mut());
  const Key32& signed_prekey = bundle.signed_prekey.public_key;
  QV_TRY(auto dh1, crypto::x25519(own_identity.dh_secret, signed_prekey));
  QV_TRY(auto dh2, crypto::x25519(ephemeral, bundle.identity.dh));
  QV_TRY(auto dh3, crypto::x25519(ephemeral, signed_prekey));
  std::optional<SecretKey32> dh4;
  // Without a one-time prekey, dh4 stays empty and adds nothing to the root's input; the id left
  // unset in the message tells the responder to leave it out too.
  if (bundle.one_time_prekey) {
    QV_TRY(auto shared, crypto::x25519(ephemeral, bundle.one_time_prekey->public_key));
    dh4 = std::move(shared);
  }
  QV_TRY(auto encapsulation, crypto::mlkem::encapsulate(bundle.kem_prekey.public_key, rng));
  SecretKey32 kem_secret{encapsulation.shared_secret.view()};

  auto own_public = identity_public_keys(own_identity);
  PqxdhInitiation out{pqxdh_root(dh1, dh2, dh3, dh4, kem_secret),
                      pqxdh_ad_transcript(own_address, own_public, bundle.address, bundle.identity),
                      {}};
  InitialMessage& m = out.message;
  m.sender = own_address;
  m.sender_identity = own_public;
  // Only the public half travels; the ephemeral secret is local to this call.
  m.ephemeral = crypto::x25519_public(ephemeral);
  m.signed_prekey_id = bundle.signed_prekey.id;
  if (bundle.one_time_prekey) m.one_time_prekey_id = bundle.one_time_prekey->id;
  m.kem_prekey_id = bundle.kem_prekey.id;
  m.kem_ciphertext.assign(encapsulation.ciphertext.begin(), encapsulation.ciphertext.end());
  m.sender_username_hint = std::move(username_hint);
  return out;
}

std::expected<PqxdhSecrets, ProtocolError> pqxdh_respond(const IdentityAddress& own_address,
                                                         const IdentityKeyPair& own_identity,
                                                         const OwnPreKeySecrets& prekeys,
                                                         const InitialMessage& message) {
  // A secret without an id in the message, or an id without a secret, would give the two sides
  // different inputs. Only presence is compared, not the id's value, so the caller must supply the
  // secrets that the message's ids refer to.
  if ((prekeys.one_time_prekey != nullptr) != message.one_time_prekey_id.has_value()) {
    return std::unexpected(ProtocolError::Kind::PreKeyMismatch);
  }
  // These are the initiator's products with secret and public sides exchanged: dh1 there is its
  // identity secret with the signed prekey, here the signed prekey's secret with its identity key.
  // Each number must keep its meaning, since pqxdh_root depends on the order.
  QV_TRY(auto dh1, crypto::x25519(prekeys.signed_prekey, message.sender_identity.dh));
  QV_TRY(auto dh2, crypto::x25519(own_identity.dh_secret, message.ephemeral));
  QV_TRY(auto dh3, crypto::x25519(prekeys.signed_prekey, message.ephemeral));
  std::optional<SecretKey32> dh4;
  if (prekeys.one_time_prekey) {
    QV_TRY(auto shared, crypto::x25519(*prekeys.one_time_prekey, message.ephemeral));
    dh4 = std::move(shared);
  }
  // ML-KEM answers an altered ciphertext of the right size with an unrelated secret, not an error,
  // so such damage shows only later, when nothing opens under the root.
  QV_TRY(auto shared, crypto::mlkem::decapsulate(prekeys.kem_secret, message.kem_ciphertext));
  SecretKey32 kem_secret{shared.view()};
  return PqxdhSecrets{
      pqxdh_root(dh1, dh2, dh3, dh4, kem_secret),
      pqxdh_ad_transcript(message.sender, message.sender_identity, own_address, identity_public_keys(own_identity))};
}

}  // namespace qv::protocol
