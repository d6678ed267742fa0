#pragma once
// This device's persisted MLS participant. The MLS library's own data (its signature key
// pair and its storage entries) is carried as text in the library's hex forms; it holds
// private keys, so it is written and read only through buffers that wipe themselves.

#include <cstdint>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/protocol/gruppi/gruppo.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

// One fallback key package.
struct Ripiego {
  std::string riferimento;
  std::uint64_t nata_ms = 0;
  bool pubblicata = false;

  bool operator==(const Ripiego&) const = default;
};

struct ParticipantState {
  MemberRef identity;
  // Hex of the library's encoding of the signature key pair.
  SecretString signer;
  // Compact JSON: an array of [key, value] pairs, each the hex of the library's bytes.
  SecretString storage;
  // References of the key packages published to the service, in hex.
  std::vector<std::string> pubblicate;
  std::vector<Ripiego> ripiego;

  bool operator==(const ParticipantState&) const = default;
};

SecretBytes serialize_participant_state(const ParticipantState& state);
[[nodiscard]] json::Result<ParticipantState> parse_participant_state(ByteView text);

}  // namespace qv::protocol

namespace qv::protocol::json {

template <>
struct Record<Ripiego> {
  static constexpr std::string_view expecting = "struct Ripiego";
  static constexpr auto fields = Fields{
      field("riferimento", &Ripiego::riferimento),
      field("nata_ms", &Ripiego::nata_ms),
      field("pubblicata", &Ripiego::pubblicata),
  };
};

template <>
struct Record<ParticipantState> {
  static constexpr std::string_view expecting = "struct ParticipantState";
  static constexpr auto fields = Fields{
      field("identity", &ParticipantState::identity),
      field("signer", &ParticipantState::signer),
      field("storage", &ParticipantState::storage),
      field("pubblicate", &ParticipantState::pubblicate, defaulted),
      field("ripiego", &ParticipantState::ripiego, defaulted, omit_empty),
  };
};

}  // namespace qv::protocol::json
