#pragma once
// Size padding of sealed texts: a 4-byte big-endian content length, the content, and zeros
// up to a bucket size, so that sizes tell little about contents.

#include <cstddef>
#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/comune/error.hpp"

namespace qv::protocol {

inline constexpr std::size_t kMaxPaddedContent = 0xFFFFFF;

// The first bucket that holds `needed` bytes.
std::size_t padding_bucket(std::size_t needed);
// CorruptState for content over 16,777,215 bytes.
[[nodiscard]] std::expected<Bytes, ProtocolError> pad_to_bucket(ByteView content);
// The length's room before the content.
inline constexpr std::size_t kPaddingHeader = 4;
// pad_to_bucket where the content was written after kPaddingHeader bytes of room: the same
// bytes, without a copy of the content. Left as it was on CorruptState.
[[nodiscard]] std::expected<void, ProtocolError> pad_in_place(SecretString& framed);
// Filler bytes that bring a content's padded size to the smallest bucket reaching `target`.
std::size_t padding_filler_length(std::size_t content_length, std::size_t target);
// The content of a padded text; a text not starting with a zero byte is content whole.
[[nodiscard]] std::expected<ByteView, ProtocolError> unpad_body(ByteView padded);

}  // namespace qv::protocol
