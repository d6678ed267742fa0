#pragma once
// A one-to-one session's double-ratchet state as the store keeps it. Keys stay hex text
// here; the protocol core decodes and checks them when it rebuilds the live ratchet.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// A message key kept for a message that has not arrived yet.
struct SkippedKey {
  // The counterpart's ratchet public key of the message's chain, as hex text.
  std::string ratchet_key;
  std::uint32_t number = 0;
  SecretString message_key;

  bool operator==(const SkippedKey&) const = default;
};

struct RatchetSnapshot {
  SecretString self_ratchet;
  std::optional<Key32> remote_ratchet;
  SecretString root;
  std::optional<SecretString> send_chain;
  std::optional<SecretString> recv_chain;
  std::uint32_t send_count = 0;
  std::uint32_t recv_count = 0;
  std::uint32_t previous_send_count = 0;
  // Oldest first.
  std::vector<SkippedKey> skipped;
  // When each skipped key was first stamped, by position; 0 not yet.
  std::vector<std::uint64_t> skipped_nate_ms;
  std::string associated_data;
  std::optional<SecretString> kem_self;
  std::optional<Bytes> kem_advertise;
  std::optional<Bytes> kem_out;
  std::optional<Bytes> kem_peer;
  std::uint32_t passi = 0;
  std::uint32_t sfasamento = 0;
  // The public half of self_ratchet. Absent in states stored before it was kept: then it is
  // computed again from the secret.
  std::optional<Key32> self_ratchet_public;

  bool operator==(const RatchetSnapshot&) const = default;
};

}  // namespace qv::protocol

// JSON of the stored ratchet state.
namespace qv::protocol::json {

template <>
struct Record<SkippedKey> {
  static constexpr std::string_view expecting = "a tuple of size 3";
  static constexpr auto fields = Fields{
      field("ratchet_key", &SkippedKey::ratchet_key),
      field("number", &SkippedKey::number),
      field("message_key", &SkippedKey::message_key),
  };
};

template <>
struct Record<RatchetSnapshot> {
  using S = RatchetSnapshot;
  static constexpr std::string_view expecting = "struct RatchetSnapshot";
  static constexpr auto fields = Fields{
      field("self_ratchet", &S::self_ratchet),
      field("remote_ratchet", &S::remote_ratchet),
      field("root", &S::root),
      field("send_chain", &S::send_chain),
      field("recv_chain", &S::recv_chain),
      field("send_count", &S::send_count),
      field("recv_count", &S::recv_count),
      field("previous_send_count", &S::previous_send_count),
      field("skipped", &S::skipped, with<ListWith<TupleOf<SkippedKey>>>),
      field("skipped_nate_ms", &S::skipped_nate_ms, defaulted, omit_empty),
      field("associated_data", &S::associated_data),
      field("kem_self", &S::kem_self, defaulted, omit_empty),
      field("kem_advertise", &S::kem_advertise, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("kem_out", &S::kem_out, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("kem_peer", &S::kem_peer, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("passi", &S::passi, defaulted),
      field("sfasamento", &S::sfasamento, defaulted),
      field("self_ratchet_public", &S::self_ratchet_public, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
