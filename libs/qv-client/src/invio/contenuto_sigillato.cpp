/*
 * Builds the sealed envelope for one device: the sender's details and the inner content become
 * JSON, are padded to a bucket and encrypted under a key agreed between a fresh ephemeral key and
 * the recipient's identity key.
 */
#include "invio/contenuto_sigillato.hpp"

#include "qv/crypto/aead.hpp"
#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/expected.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/comune/padding.hpp"
#include "qv/protocol/uno_a_uno/sealed.hpp"
#include "qv/protocol/uno_a_uno/sealed_sender.hpp"

namespace qv::client {

std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_sealed_content(
    const protocol::SealedContent& content, const protocol::IdentityPublic& recipient) {
  SecretKey32 ephemeral;
  system_random().fill(ephemeral.mut());
  QV_TRY(auto shared, crypto::x25519(ephemeral, recipient.dh));
  const Key32 ephemeral_public = crypto::x25519_public(ephemeral);
  const auto key = protocol::sealed_sender_key(shared, ephemeral_public, recipient.dh);
  Bytes text = protocol::sealed_content_to_json(content);
  auto padded = protocol::pad_to_bucket(text);
  // Wiped before the padding result is looked at, so the early return leaves no plaintext in this
  // buffer either.
  secure_wipe(text.data(), text.size());
  if (!padded) return std::unexpected(padded.error());
  // The nonce is the same on every call, which holds only because each key comes from a new
  // ephemeral and seals one text. Reusing an ephemeral for the same recipient would repeat both
  // key and nonce.
  protocol::SealedEnvelope out{ephemeral_public, crypto::aead_seal(key.expose(), Nonce12{}, {}, *padded)};
  secure_wipe(padded->data(), padded->size());
  return out;
}

std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_inner_for_device(
    const MittenteSigillato& sender, protocol::Sigillato inner, const protocol::IdentityPublic& recipient) {
  const protocol::SealedContent content{sender.address, sender.device, sender.identity, std::move(inner)};
  return seal_sealed_content(content, recipient);
}

std::expected<protocol::SealedEnvelope, protocol::ProtocolError> seal_content_for_device(
    const MittenteSigillato& sender, const protocol::Envelope& envelope,
    const std::optional<protocol::InitialMessage>& initial, const protocol::IdentityPublic& recipient) {
  return seal_inner_for_device(sender, protocol::Interno{initial, envelope}, recipient);
}

}  // namespace qv::client
