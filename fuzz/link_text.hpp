#pragma once
// The text forms of invites and group links around a body the fuzzer chose, with the
// checksum that the readers check recomputed over it, so that mutated bodies reach the
// record readers behind the checksum.

#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/crypto/hex.hpp"
#include "qv/protocol/nomi_e_link/invite.hpp"
#include "qv/protocol/nomi_e_link/link_gruppo.hpp"

namespace qv::fuzz {

inline constexpr std::size_t kCompactChecksumBytes = 3;
inline constexpr std::size_t kLongChecksumBytes = 4;

inline Digest32 link_checksum(std::string_view label, ByteView body) {
  return crypto::sha256_of_parts({as_bytes(label), body});
}

inline std::string compact_link_text(std::string_view prefix, std::string_view label, ByteView body) {
  Bytes record(body.begin(), body.end());
  const auto sum = link_checksum(label, body);
  record.insert(record.end(), sum.begin(), sum.begin() + kCompactChecksumBytes);
  return std::string(prefix) + protocol::base64url_encode(record);
}

inline std::string long_invite_text(ByteView json) {
  const auto sum = link_checksum(protocol::kInviteChecksumLabel, json);
  return std::string(protocol::kInviteLongPrefix) + to_hex(json) + "#" +
         to_hex(ByteView(sum).first(kLongChecksumBytes));
}

// For the seeds: the body of a compact text that the writers made.
inline Bytes compact_link_body(std::string_view text, std::string_view prefix) {
  auto record = protocol::base64url_decode(text.substr(prefix.size())).value();
  record.resize(record.size() - kCompactChecksumBytes);
  return record;
}

// For the seeds: the JSON of a long invite text that the writers made.
inline Bytes long_invite_json(std::string_view text) {
  text.remove_prefix(protocol::kInviteLongPrefix.size());
  return from_hex(text.substr(0, text.find('#'))).value();
}

}  // namespace qv::fuzz
