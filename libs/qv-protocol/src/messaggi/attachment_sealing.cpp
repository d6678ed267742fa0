/*
 * Seals a whole attachment in one AEAD message and opens it again. Sealing pads the plaintext with
 * zeros, encrypts it under a new random key and returns the ciphertext with a reference that
 * carries the key, digest and true size. Opening needs that reference with its id, filename and
 * mime unchanged, since all three are authenticated with the ciphertext. The mime type is also
 * sorted into a media kind by its first six bytes.
 */
#include "qv/protocol/messaggi/attachment_sealing.hpp"

#include "qv/crypto/aead.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/testo_unicode.hpp"

namespace qv::protocol {
namespace {

constexpr std::uint64_t kMaxGrowth = 1048576;
constexpr std::uint64_t kSealedLargeStep = 262144;
constexpr std::string_view kAttachmentLabel = "morvane/v1/attachment";

}  // namespace

// Grows by half from 512 until the length fits or kMaxGrowth is passed: 600 gives 768. The last
// size reached this way is 1134991; a longer length is rounded up to a multiple of
// kSealedLargeStep, so 1200000 gives 1310720.
std::uint64_t attachment_padded_size(std::uint64_t length) {
  std::uint64_t padded = 512;
  if (length >= 513) {
    while (padded < length && padded < kMaxGrowth) padded += padded / 2;
  }
  if (padded < length) padded = (length + kSealedLargeStep - 1) / kSealedLargeStep * kSealedLargeStep;
  return padded;
}

// Sealing and opening both build their associated data here. A change to the label or to the order
// of the parts would keep attachments already sealed from opening.
Bytes attachment_aad(std::string_view id, std::string_view filename, std::string_view mime) {
  ByteWriter w;
  for (auto part : {kAttachmentLabel, id, filename, mime}) w.framed_text(part);
  return w.finish();
}

std::expected<SealedAttachment, ProtocolError> seal_attachment(ByteView plaintext, std::string_view filename,
                                                               std::string_view mime, std::string_view id,
                                                               std::optional<VoceGrezza> voice,
                                                               RandomSource& rng) {
  if (plaintext.size() > kMaxAttachmentSize) {
    return std::unexpected(ProtocolError::attachment_too_large(plaintext.size(), kMaxAttachmentSize));
  }
  SecretKey32 key;
  rng.fill(key.mut());
  Bytes padded(attachment_padded_size(plaintext.size()), 0);
  std::copy(plaintext.begin(), plaintext.end(), padded.begin());

  SealedAttachment out;
  // The nonce is the same on each call, which holds only because the key is drawn anew for this
  // one message.
  out.ciphertext = crypto::aead_seal(key.expose(), Nonce12{}, attachment_aad(id, filename, mime), padded);
  auto& ref = out.reference;
  ref.id = id;
  ref.filename = filename;
  ref.mime = mime;
  ref.voice = std::move(voice);
  ref.key = to_hex(key.view());
  // Digest and size are those of the plaintext without padding, which is how opening knows where
  // to cut.
  ref.plaintext_digest = crypto::sha256(plaintext);
  ref.size = plaintext.size();
  ref.protetto = false;
  ref.in_arrivo = false;
  return out;
}

std::expected<Bytes, ProtocolError> open_attachment(const AttachmentRef& reference, ByteView ciphertext) {
  if (reference.size > kMaxAttachmentSize) {
    return std::unexpected(ProtocolError::attachment_too_large(reference.size, kMaxAttachmentSize));
  }
  auto decoded = from_hex(reference.key);
  if (!decoded) return std::unexpected(ProtocolError(ProtocolError::Kind::CorruptState));
  SecretBytes key_bytes(decoded->begin(), decoded->end());
  // Wiped before the length check, so that an early return does not leave the decoded key in this
  // buffer.
  secure_wipe(decoded->data(), decoded->size());
  // The fixed-extent span below needs exactly 32 bytes.
  if (key_bytes.size() != 32) return std::unexpected(CryptoError::invalid_length(32, key_bytes.size()));
  SecretKey32 key(std::span<const std::uint8_t, 32>(key_bytes.data(), 32));

  auto opened = crypto::aead_open(key.expose(), Nonce12{},
                                  attachment_aad(reference.id, reference.filename, reference.mime), ciphertext);
  if (!opened) return std::unexpected(opened.error());
  Bytes plaintext = std::move(*opened);
  // The size is compared first because first() may not reach past the end. With size 600 and 768
  // bytes opened, the first 600 are hashed and the other 168 are cut off below.
  if (plaintext.size() < reference.size ||
      !equal_ct(crypto::sha256(ByteView(plaintext).first(reference.size)), reference.plaintext_digest)) {
    return std::unexpected(ProtocolError(ProtocolError::Kind::AttachmentMismatch));
  }
  plaintext.resize(reference.size);
  return plaintext;
}

AttachmentMediaKind attachment_media_kind(std::string_view mime) {
  // Shorter than 6 bytes, or cut inside a multi-byte character: no prefix at all.
  if (mime.size() < 6 || detail::utf8_prefix_length(mime, 6) != 6) return AttachmentMediaKind::Other;
  // Case does not matter and nothing after the slash is looked at: "IMAGE/x" is an Image.
  auto prefix = detail::to_lower_ascii(mime.substr(0, 6));
  if (prefix == "video/") return AttachmentMediaKind::Video;
  if (prefix == "image/") return AttachmentMediaKind::Image;
  return AttachmentMediaKind::Other;
}

}  // namespace qv::protocol
