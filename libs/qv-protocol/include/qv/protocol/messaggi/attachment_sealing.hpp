#pragma once
// Whole sealing of an attachment: the padded plaintext in one AEAD operation under a
// content key of its own, the key and digest carried in the reference.

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/protocol/messaggi/allegato.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/messaggi/vocale.hpp"

namespace qv::protocol {

// Largest plaintext size accepted by every attachment operation (inclusive).
inline constexpr std::uint64_t kMaxAttachmentSize = std::uint64_t{1} << 31;

struct SealedAttachment {
  AttachmentRef reference;
  // Padded size + 16 bytes.
  Bytes ciphertext;
};

enum class AttachmentMediaKind : std::uint8_t { Image = 0, Video = 1, Other = 2 };

// The padded size of whole sealing (and of envelope bodies).
std::uint64_t attachment_padded_size(std::uint64_t length);

Bytes attachment_aad(std::string_view id, std::string_view filename, std::string_view mime);

// Draws the content key from rng.
[[nodiscard]] std::expected<SealedAttachment, ProtocolError> seal_attachment(ByteView plaintext, std::string_view filename,
                                                               std::string_view mime, std::string_view id,
                                                               std::optional<VoceGrezza> voice,
                                                               RandomSource& rng = system_random());

// The plaintext of exactly `size` bytes.
[[nodiscard]] std::expected<Bytes, ProtocolError> open_attachment(const AttachmentRef& reference, ByteView ciphertext);

AttachmentMediaKind attachment_media_kind(std::string_view mime);

}  // namespace qv::protocol
