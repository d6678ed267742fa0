#pragma once
// One one-to-one message as it travels to one device of the peer: the envelope with its
// policy binding, disclosure and franking, the ratchet message inside it, and the initial
// message that opens a ratchet session.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/uno_a_uno/identity.hpp"
#include "qv/protocol/fiducia/tenant_policy.hpp"
#include "qv/protocol/json.hpp"
#include "qv/protocol/uno_a_uno/identity_json.hpp"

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

// JSON of the one-to-one message records: envelope, ratchet message and header, franking,
// archive recipients and the initial message.
namespace qv::protocol::json {

template <>
struct UnitEnum<DisclosureClass> {
  static constexpr std::array<std::string_view, 2> tags = {"none", "archived"};
};

template <>
struct Record<ArchiveRecipient> {
  static constexpr std::string_view expecting = "struct ArchiveRecipient";
  static constexpr auto fields = Fields{
      field("label", &ArchiveRecipient::label),
      field("public_key", &ArchiveRecipient::public_key),
  };
};

template <>
struct Record<Franking> {
  static constexpr std::string_view expecting = "struct Franking";
  static constexpr auto fields = Fields{
      field("t_f", &Franking::t_f),
      field("r_f", &Franking::r_f),
      // Defaulted: an array that stops before it still fails, on `sent_at_ms`.
      field("n_f", &Franking::n_f, with<Nullable<ByteArray<32>>>, defaulted),
      field("sent_at_ms", &Franking::sent_at_ms),
  };
};

template <>
struct Record<Header> {
  static constexpr std::string_view expecting = "struct Header";
  // Never written as null; a peer's null reads as absent, and an array may stop before them.
  static constexpr auto fields = Fields{
      field("ratchet_key", &Header::ratchet_key),
      field("previous_chain_length", &Header::previous_chain_length),
      field("number", &Header::number),
      field("kem_public", &Header::kem_public, with<Nullable<HexBytes>>, defaulted, omit_empty),
      field("kem_ciphertext", &Header::kem_ciphertext, with<Nullable<HexBytes>>, defaulted, omit_empty),
  };
};

template <>
struct Record<RatchetMessage> {
  static constexpr std::string_view expecting = "struct RatchetMessage";
  static constexpr auto fields = Fields{
      field("header", &RatchetMessage::header),
      field("ciphertext", &RatchetMessage::ciphertext),
  };
};

template <>
struct Record<Envelope> {
  static constexpr std::string_view expecting = "struct Envelope";
  static constexpr auto fields = Fields{
      field("version", &Envelope::version),
      field("realm_id", &Envelope::realm_id),
      field("policy", &Envelope::policy),
      field("archive_recipients", &Envelope::archive_recipients, defaulted),
      field("disclosure_class", &Envelope::disclosure_class),
      field("capabilities", &Envelope::capabilities),
      field("required_capability", &Envelope::required_capability),
      field("fallback_text", &Envelope::fallback_text),
      field("franking", &Envelope::franking),
      field("payload", &Envelope::payload),
  };
};

template <>
struct Record<InitialMessage> {
  static constexpr std::string_view expecting = "struct InitialMessage";
  static constexpr auto fields = Fields{
      field("sender", &InitialMessage::sender),
      field("sender_identity", &InitialMessage::sender_identity),
      field("ephemeral", &InitialMessage::ephemeral),
      field("signed_prekey_id", &InitialMessage::signed_prekey_id),
      field("one_time_prekey_id", &InitialMessage::one_time_prekey_id),
      field("kem_prekey_id", &InitialMessage::kem_prekey_id),
      field("kem_ciphertext", &InitialMessage::kem_ciphertext, with<HexBytes>),
      field("sender_username_hint", &InitialMessage::sender_username_hint),
  };
};

}  // namespace qv::protocol::json
