#pragma once
// One one-to-one message as it travels to one device of the peer: the envelope with its
// policy binding, disclosure and franking, the ratchet message inside it, and the initial
// message that opens a ratchet session.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"

namespace qv::protocol {

enum class DisclosureClass : std::uint8_t { None, Archived };

struct ArchiveRecipient {
  std::string label;
  Key32 public_key{};

  bool operator==(const ArchiveRecipient&) const = default;
};

struct Franking {
  Digest32 t_f{};
  Digest32 r_f{};
  // Travels as 32 numbers, unlike the tag and the proof.
  std::optional<std::array<std::uint8_t, 32>> n_f;
  std::uint64_t sent_at_ms = 0;

  bool operator==(const Franking&) const = default;
};

struct Header {
  Key32 ratchet_key{};
  std::uint32_t previous_chain_length = 0;
  std::uint32_t number = 0;
  std::optional<Bytes> kem_public;
  std::optional<Bytes> kem_ciphertext;

  bool operator==(const Header&) const = default;
};

struct RatchetMessage {
  Header header;
  Bytes ciphertext;

  bool operator==(const RatchetMessage&) const = default;
};

struct Envelope {
  std::uint8_t version = 0;
  RealmId realm_id;
  PolicyBinding policy;
  std::vector<ArchiveRecipient> archive_recipients;
  DisclosureClass disclosure_class = DisclosureClass::None;
  // Bit mask of the capabilities the sender used.
  std::uint64_t capabilities = 0;
  std::optional<std::uint64_t> required_capability;
  // Stands in for the body when the receiver cannot interpret it.
  std::optional<std::string> fallback_text;
  Franking franking;
  RatchetMessage payload;

  bool operator==(const Envelope&) const = default;
};

struct InitialMessage {
  IdentityAddress sender;
  IdentityPublic sender_identity;
  Key32 ephemeral{};
  std::uint32_t signed_prekey_id = 0;
  std::optional<std::uint32_t> one_time_prekey_id;
  std::uint32_t kem_prekey_id = 0;
  Bytes kem_ciphertext;
  std::optional<std::string> sender_username_hint;

  bool operator==(const InitialMessage&) const = default;
};

}  // namespace qv::protocol
