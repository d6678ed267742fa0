/*
 * Signs group messages and packs them either in the open with a membership tag or encrypted under
 * a ratchet key. sign_content yields an AuthenticatedContent that goes to make_public_message or
 * encrypt_private_message, whichever matches the wire format it was signed for.
 * open_public_message and decrypt_private_message reverse this and return an AuthenticatedContent
 * whose signature they have not checked; verify_content does that with the sender's public key.
 * The SecretTree passed in is the one piece of shared state: encrypting draws a key from it, and
 * decrypting looks a key up and consumes it at the end.
 */
#include "qv/mls/protection.hpp"

#include <algorithm>

#include "qv/crypto/aes_gcm.hpp"
#include "qv/mls/crypto.hpp"

namespace qv::mls {
namespace {

// Of the sender kinds, these two have the GroupContext appended to their signed bytes. Signing,
// verifying and the membership tag all depend on this choice, so changing it makes existing peers
// reject the result.
bool sender_signs_with_context(const Sender& sender) {
  return std::holds_alternative<MemberSender>(sender) || std::holds_alternative<NewMemberCommitSender>(sender);
}

// FramedContentTBS: what the signature covers.
void write_tbs(tls::Writer& w, WireFormat wire_format, const FramedContent& content, const GroupContext& context) {
  // The wire format is among the signed bytes, so a signature made for a PublicMessage does not
  // verify for the same content in a PrivateMessage.
  w.u16(kProtocolVersion);
  tls::write(w, wire_format);
  tls::write(w, content);
  if (sender_signs_with_context(content.sender)) tls::write(w, context);
}

// sign_content and verify_content both take their bytes from here, which keeps the two sides
// identical. Encoding errors surface at finish().
std::expected<Bytes, MlsError> tbs_bytes(WireFormat wire_format, const FramedContent& content,
                                         const GroupContext& context) {
  tls::Writer w;
  write_tbs(w, wire_format, content, context);
  return w.finish();
}

// AuthenticatedContentTBM: what the membership tag covers.
std::expected<Digest32, MlsError> membership_tag(const AuthenticatedContent& content, const GroupContext& context,
                                                 ByteView membership_key) {
  tls::Writer w;
  write_tbs(w, content.wire_format, content.content, context);
  // Adding the auth data puts the signature under the tag too, so content has to be signed before
  // it is tagged.
  write_auth(w, content.auth, content_type(content.content.content));
  QV_TRY(auto tbm, w.finish());
  return mac(membership_key, tbm);
}

// Proposals and commits share the handshake ratchet. Sender and receiver must choose alike, since
// each ratchet has its own keys and generations.
RatchetType ratchet_for(ContentType type) {
  return type == ContentType::Application ? RatchetType::Application : RatchetType::Handshake;
}

struct SenderDataKey {
  AeadKey key;
  AeadNonce nonce;
};

// Keyed by the start of the content's ciphertext, so the sender data cannot be moved to
// another message.
std::expected<SenderDataKey, MlsError> sender_data_key(ByteView sender_data_secret, ByteView ciphertext) {
  // A ciphertext shorter than kHashSize is used whole; first() with a count beyond the span's size
  // would be undefined.
  const auto sample = ciphertext.first(std::min(ciphertext.size(), kHashSize));
  SenderDataKey out;
  QV_TRY(out.key, expand_with_label<kAeadKeySize>(sender_data_secret, as_bytes("key"), sample));
  QV_TRY(const auto nonce, expand_with_label<kAeadNonceSize>(sender_data_secret, as_bytes("nonce"), sample));
  out.nonce = nonce.expose();
  return out;
}

// SenderDataAAD.
std::expected<Bytes, MlsError> sender_data_aad(const Bytes& group_id, std::uint64_t epoch, ContentType type) {
  // Same leading fields as content_aad but without the authenticated_data, which is bound when the
  // content itself is opened.
  tls::Writer w;
  w.vector(group_id);
  w.u64(epoch);
  tls::write(w, type);
  return w.finish();
}

// PrivateContentAAD.
std::expected<Bytes, MlsError> content_aad(const Bytes& group_id, std::uint64_t epoch, ContentType type,
                                           const Bytes& authenticated_data) {
  tls::Writer w;
  w.vector(group_id);
  w.u64(epoch);
  tls::write(w, type);
  w.vector(authenticated_data);
  return w.finish();
}

// XORs the guard into the first four nonce bytes and leaves the rest alone: a nonce starting 10 20
// 30 40 (hex) with guard 01 00 00 ff starts 11 20 30 bf. The guard is random per message, so a
// generation used twice by accident is unlikely to repeat a nonce. The receiver gets the guard
// from the sender data and applies the same XOR.
AeadNonce guarded(const AeadNonce& nonce, const std::array<std::uint8_t, 4>& reuse_guard) {
  auto out = nonce;
  for (std::size_t i = 0; i < reuse_guard.size(); ++i) out[i] ^= reuse_guard[i];
  return out;
}

// The content without its type tag, which the PrivateMessage carries outside.
void write_bare_content(tls::Writer& w, const Content& content) {
  std::visit([&](const auto& alt) { tls::write(w, alt); }, content);
}

// The type comes from outside the ciphertext and decides how the plaintext is parsed. It is part
// of both AADs, so an altered type already fails at decryption.
std::expected<Content, MlsError> read_bare_content(tls::Reader& r, ContentType type) {
  switch (type) {
    case ContentType::Application: {
      ApplicationContent out;
      QV_TRY_VOID(tls::read(r, out));
      return out;
    }
    case ContentType::Proposal: {
      ProposalContent out;
      QV_TRY_VOID(tls::read(r, out));
      return out;
    }
    case ContentType::Commit: {
      CommitContent out;
      QV_TRY_VOID(tls::read(r, out));
      return out;
    }
  }
  // Reached when type holds a value outside the three enumerators.
  return std::unexpected(MlsError::decode(fmt::format("tipo di contenuto {}", static_cast<unsigned>(type))));
}

}  // namespace

std::expected<AuthenticatedContent, MlsError> sign_content(WireFormat wire_format, FramedContent content,
                                                           const GroupContext& context,
                                                           const SecretKey32& signature_key) {
  // Application data may travel only encrypted, so it is refused before any signature for a public
  // message exists.
  if (wire_format == WireFormat::PublicMessage && content_type(content.content) == ContentType::Application) {
    return std::unexpected(MlsError::of(MlsError::Kind::ApplicationNotPrivate));
  }
  QV_TRY(auto tbs, tbs_bytes(wire_format, content, context));
  QV_TRY(const auto signature, sign_with_label(signature_key, as_bytes("FramedContentTBS"), tbs));
  AuthenticatedContent out;
  out.wire_format = wire_format;
  out.content = std::move(content);
  out.auth.signature.assign(signature.begin(), signature.end());
  return out;
}

// Rebuilds the signed bytes from the content, so context must equal the one used for signing
// whenever the sender kind includes it.
std::expected<void, MlsError> verify_content(const AuthenticatedContent& content, const GroupContext& context,
                                             ByteView signature_public_key) {
  QV_TRY(auto tbs, tbs_bytes(content.wire_format, content.content, context));
  if (!verify_with_label(signature_public_key, as_bytes("FramedContentTBS"), tbs, content.auth.signature)) {
    return std::unexpected(MlsError::of(MlsError::Kind::InvalidSignature));
  }
  return {};
}

std::expected<PublicMessage, MlsError> make_public_message(AuthenticatedContent content,
                                                           const GroupContext& context, ByteView membership_key) {
  if (content.wire_format != WireFormat::PublicMessage) {
    return std::unexpected(MlsError::of(MlsError::Kind::UnsupportedWireFormat));
  }
  if (content_type(content.content.content) == ContentType::Application) {
    return std::unexpected(MlsError::of(MlsError::Kind::ApplicationNotPrivate));
  }
  PublicMessage out;
  // Other sender kinds get no tag, and membership_key then goes unused.
  if (std::holds_alternative<MemberSender>(content.content.sender)) {
    QV_TRY(auto tag, membership_tag(content, context, membership_key));
    out.membership_tag = Bytes(tag.begin(), tag.end());
  }
  // The moves come after the tag, because membership_tag still reads content and auth.
  out.content = std::move(content.content);
  out.auth = std::move(content.auth);
  return out;
}

std::expected<AuthenticatedContent, MlsError> open_public_message(const PublicMessage& message,
                                                                  const GroupContext& context,
                                                                  ByteView membership_key) {
  // Group and epoch are compared first, so a message for another group or epoch gets its own error
  // instead of failing as a bad tag.
  if (message.content.group_id != context.group_id) return std::unexpected(MlsError::of(MlsError::Kind::WrongGroup));
  if (message.content.epoch != context.epoch) return std::unexpected(MlsError::of(MlsError::Kind::WrongEpoch));
  if (content_type(message.content.content) == ContentType::Application) {
    return std::unexpected(MlsError::of(MlsError::Kind::ApplicationNotPrivate));
  }
  // PublicMessage does not supply a wire format here, so it is set by hand; the tag and the
  // signature both cover it.
  AuthenticatedContent out{WireFormat::PublicMessage, message.content, message.auth};
  if (std::holds_alternative<MemberSender>(message.content.sender)) {
    QV_TRY(auto expected, membership_tag(out, context, membership_key));
    // For a member, a missing tag is rejected just like a wrong one.
    if (!message.membership_tag || !equal_ct(expected, *message.membership_tag)) {
      return std::unexpected(MlsError::of(MlsError::Kind::InvalidMembershipTag));
    }
  }
  return out;
}

// Zero bytes to append so that content, padding and AEAD tag together fill a multiple of
// padding_size; zero turns padding off. With a 16-byte tag, 50 bytes and padding_size 32: 66 % 32
// is 2, so 30 bytes are added and the ciphertext is 96 long. The outer modulo matters when the
// size already fits: 48 bytes give 32 - 0, which it turns into 0 rather than a whole extra block.
std::size_t padding_length(std::size_t content_length, std::size_t padding_size) {
  if (padding_size == 0) return 0;
  return (padding_size - (content_length + kAeadTagSize) % padding_size) % padding_size;
}

std::expected<PrivateMessage, MlsError> encrypt_private_message(const AuthenticatedContent& content,
                                                                SecretTree& tree, ByteView sender_data_secret,
                                                                std::size_t padding_size, RandomSource& random) {
  if (content.wire_format != WireFormat::PrivateMessage) {
    return std::unexpected(MlsError::of(MlsError::Kind::UnsupportedWireFormat));
  }
  const auto* member = std::get_if<MemberSender>(&content.content.sender);
  // Keys are drawn by leaf index, which only a member sender has.
  if (member == nullptr) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  const auto type = content_type(content.content.content);

  tls::Writer plaintext;
  write_bare_content(plaintext, content.content.content);
  write_auth(plaintext, content.auth, type);
  QV_TRY(auto body, plaintext.finish());
  // resize fills with zeros, the only padding value that decrypt_private_message accepts.
  body.resize(body.size() + padding_length(body.size(), padding_size), 0);

  QV_TRY(auto aad, content_aad(content.content.group_id, content.content.epoch, type,
                               content.content.authenticated_data));
  // Drawn after the body and AAD have been encoded, so an encoding error there does not use up a
  // generation. The generation goes into the sender data, where the receiver needs it to find the
  // same key.
  QV_TRY(auto key, tree.next_key(member->leaf_index, ratchet_for(type)));
  SenderData sender{member->leaf_index, key.generation, random.array<4>()};

  PrivateMessage out;
  out.group_id = content.content.group_id;
  out.epoch = content.content.epoch;
  out.content_type = type;
  out.authenticated_data = content.content.authenticated_data;
  out.ciphertext = crypto::aes128_gcm_seal(key.key.view(), guarded(key.nonce, sender.reuse_guard), aad, body);

  // The content must be sealed first, because the key for the sender data is derived from the
  // finished ciphertext.
  QV_TRY(const auto sd_key, sender_data_key(sender_data_secret, out.ciphertext));
  QV_TRY(auto sd_aad, sender_data_aad(out.group_id, out.epoch, type));
  QV_TRY(auto sd_plain, tls::encode(sender));
  out.encrypted_sender_data = crypto::aes128_gcm_seal(sd_key.key.view(), sd_key.nonce, sd_aad, sd_plain);
  return out;
}

std::expected<AuthenticatedContent, MlsError> decrypt_private_message(const PrivateMessage& message,
                                                                      SecretTree& tree, ByteView sender_data_secret,
                                                                      const GroupContext& context) {
  if (message.group_id != context.group_id) return std::unexpected(MlsError::of(MlsError::Kind::WrongGroup));
  if (message.epoch != context.epoch) return std::unexpected(MlsError::of(MlsError::Kind::WrongEpoch));
  const auto type = message.content_type;

  // The sender data is opened first: it names the leaf, generation and reuse guard without which
  // the content key and nonce cannot be found.
  QV_TRY(const auto sd_key, sender_data_key(sender_data_secret, message.ciphertext));
  QV_TRY(auto sd_aad, sender_data_aad(message.group_id, message.epoch, type));
  auto sd_plain = crypto::aes128_gcm_open(sd_key.key.view(), sd_key.nonce, sd_aad, message.encrypted_sender_data);
  if (!sd_plain) return std::unexpected(MlsError::of(MlsError::Kind::DecryptionFailed));
  QV_TRY(auto sender, tls::decode<SenderData>(*sd_plain));

  QV_TRY(auto key, tree.key_for(sender.leaf_index, ratchet_for(type), sender.generation));
  QV_TRY(auto aad, content_aad(message.group_id, message.epoch, type, message.authenticated_data));
  auto body = crypto::aes128_gcm_open(key.key.view(), guarded(key.nonce, sender.reuse_guard), aad, message.ciphertext);
  if (!body) return std::unexpected(MlsError::of(MlsError::Kind::DecryptionFailed));

  tls::Reader r(*body);
  QV_TRY(auto content, read_bare_content(r, type));
  QV_TRY(auto auth, read_auth(r, type));
  // Whatever follows the auth data is padding; no length is stored. One non-zero byte rejects the
  // message.
  const auto padding = r.rest();
  if (std::any_of(padding.begin(), padding.end(), [](std::uint8_t b) { return b != 0; })) {
    return std::unexpected(MlsError::of(MlsError::Kind::InvalidPadding));
  }
  // Consumed only once decryption, parsing and the padding check have all passed, so a corrupt
  // message does not use up the key that the genuine one needs.
  tree.consume(sender.leaf_index, ratchet_for(type), sender.generation);

  AuthenticatedContent out;
  out.wire_format = WireFormat::PrivateMessage;
  // The sender is rebuilt from the decrypted leaf index, so it is always a member, and the
  // remaining fields come from the message that the AAD covered.
  out.content = FramedContent{message.group_id, message.epoch, MemberSender{sender.leaf_index},
                              message.authenticated_data, std::move(content)};
  out.auth = std::move(auth);
  return out;
}

}  // namespace qv::mls
