#pragma once
// The bytes a device signs for its requests to the service. The separated layouts join texts
// with zero bytes and no lengths, so a text that itself holds a zero byte is refused: two
// different sets of values must never give the same signed bytes.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/comune/address.hpp"

namespace qv::protocol {

struct TranscriptError {
  // The name of the value that holds a zero byte.
  std::string_view campo;

  std::string text() const;

  bool operator==(const TranscriptError&) const = default;
};

[[nodiscard]] std::expected<Bytes, TranscriptError> upload_blob_transcript(std::string_view blob_id, const IdentityAddress& address,
                                                             ByteView ciphertext);
Bytes upload_keys_transcript(const IdentityAddress& address, const Uuid& device, std::uint64_t one_time_prekeys,
                             std::uint64_t kem_one_time);
[[nodiscard]] std::expected<Bytes, TranscriptError> ws_auth_transcript(std::string_view nonce, const IdentityAddress& address,
                                                         const Uuid& device);
[[nodiscard]] std::expected<Bytes, TranscriptError> generazione_transcript(std::string_view nonce, const IdentityAddress& address,
                                                             const Uuid& device, std::uint64_t generazione);
// digest and key as the lower-case hex texts that the request sends.
[[nodiscard]] std::expected<Bytes, TranscriptError> access_digest_transcript(const IdentityAddress& address,
                                                               std::string_view digest,
                                                               std::optional<std::string_view> key,
                                                               std::uint64_t epoch);
Bytes publish_keypackages_transcript(const IdentityAddress& address, std::uint64_t count);
Bytes ice_transcript(const Uuid& aci, const Uuid& device, std::uint64_t unix_seconds);

}  // namespace qv::protocol
