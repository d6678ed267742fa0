#pragma once
// A one-to-one session's double-ratchet state as the store keeps it. Keys stay hex text
// here; the protocol core decodes and checks them when it rebuilds the live ratchet.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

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
