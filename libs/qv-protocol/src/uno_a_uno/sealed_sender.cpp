/*
 * Opens an envelope whose sender is hidden inside it: a Diffie-Hellman secret and the two public
 * keys give one AEAD key, and the decrypted body is unpadded and read as JSON.
 */
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/comune/labels.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"

namespace qv::protocol {

// Both public keys go into the derivation, the ephemeral first, so a key is bound to this envelope
// and this recipient. Swapping them gives another key.
SecretKey32 sealed_sender_key(const SecretKey32& dh, const Key32& ephemeral, const Key32& recipient_public) {
  ByteWriter w;
  w.bytes(ephemeral).bytes(recipient_public);
  Key32 key = hmac_label(dh.expose(), KdfLabel::SealedSender, w.view());
  SecretKey32 out{key};
  secure_wipe(key.data(), key.size());
  return out;
}

std::expected<SealedContent, ProtocolError> open_sealed_sender(const SecretKey32& recipient_secret,
                                                               const SealedEnvelope& sealed) {
  QV_TRY(auto dh, crypto::x25519(recipient_secret, sealed.ephemeral));
  auto key = sealed_sender_key(dh, sealed.ephemeral, crypto::x25519_public(recipient_secret));
  // The nonce is constant, so the sender needs a new ephemeral for each envelope to avoid
  // repeating a key and nonce.
  QV_TRY(auto plaintext, crypto::aead_open(key.expose(), Nonce12{}, {}, sealed.ciphertext));
  SecretBytes held(plaintext.begin(), plaintext.end());
  // Wiped before unpadding, so that an early return below leaves no plain copy.
  secure_wipe(plaintext.data(), plaintext.size());
  QV_TRY(auto content, unpad_body(held));
  auto read = json::from_json<SealedContent>(as_text(content));
  if (!read) return std::unexpected(protocol_error_from_json(read.error()));
  return std::move(*read);
}

}  // namespace qv::protocol
