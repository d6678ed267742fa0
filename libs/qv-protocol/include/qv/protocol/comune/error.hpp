#pragma once
// The error of the protocol core's operations, and the small types it carries.

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "qv/crypto/error.hpp"
#include "qv/protocol/json/error.hpp"

namespace qv::protocol {

using crypto::CryptoError;

// The rule a username broke.
enum class UsernameRule : std::uint8_t { Lunghezza, Caratteri, PrimaLettera, Punti };

std::string_view username_rule_text(UsernameRule rule);
std::string_view username_rule_name(UsernameRule rule);

// Why an invite or link text cannot be read. The detail of Rovinato and Altro is one of the
// reader's literal texts: it is never composed at run time and never owned.
struct InviteDecodeError {
  enum class Kind : std::uint8_t { PiuNuovo, Incompleto, Rovinato, Altro };

  Kind kind;
  std::string_view detail{};

  static InviteDecodeError piu_nuovo() { return {Kind::PiuNuovo}; }
  static InviteDecodeError incompleto() { return {Kind::Incompleto}; }
  static InviteDecodeError rovinato(std::string_view detail) { return {Kind::Rovinato, detail}; }
  static InviteDecodeError altro(std::string_view detail) { return {Kind::Altro, detail}; }

  std::string text() const;
  std::string debug() const;

  bool operator==(const InviteDecodeError&) const = default;
};

struct ProtocolError {
  enum class Kind : std::uint8_t {
    InvalidUsername,
    UntrustedPreKey,
    PreKeyMismatch,
    NoSendingChain,
    NoReceivingChain,
    MessageTooOld,
    TooManySkipped,
    UnsupportedVersion,
    UnknownCapability,
    InconsistentEnvelope,
    ArchiveDisclosureMismatch,
    FrankingMismatch,
    InvalidUtf8,
    AttachmentTooLarge,
    AttachmentMismatch,
    CorruptState,
    InvalidInvite,
    UntrustedDeviceList,
    CatenaAccount,
    UntrustedPolicy,
    InconsistentPolicy,
    PolicyWidens,
    UnsupportedPolicy,
    UnknownDevice,
    KtProofFailed,
    Crypto,
  };

  Kind kind;
  // InvalidUsername.
  UsernameRule rule = UsernameRule::Lunghezza;
  // UnsupportedVersion.
  std::uint8_t version = 0;
  // The literal detail of the variants that carry a fixed text.
  std::string_view detail{};
  // AttachmentTooLarge.
  std::uint64_t dichiarata = 0;
  std::uint64_t massima = 0;
  // InvalidInvite.
  InviteDecodeError invite{InviteDecodeError::Kind::PiuNuovo};
  // Crypto.
  CryptoError crypto{CryptoError::Kind::DecryptionFailed};

  ProtocolError(Kind k) : kind(k) {}
  // A failed cryptographic routine passes up unchanged, so QV_TRY converts it.
  ProtocolError(const CryptoError& e) : kind(Kind::Crypto), crypto(e) {}

  static ProtocolError invalid_username(UsernameRule rule) {
    ProtocolError e(Kind::InvalidUsername);
    e.rule = rule;
    return e;
  }
  static ProtocolError unsupported_version(std::uint8_t version) {
    ProtocolError e(Kind::UnsupportedVersion);
    e.version = version;
    return e;
  }
  static ProtocolError attachment_too_large(std::uint64_t dichiarata, std::uint64_t massima) {
    ProtocolError e(Kind::AttachmentTooLarge);
    e.dichiarata = dichiarata;
    e.massima = massima;
    return e;
  }
  static ProtocolError invalid_invite(InviteDecodeError invite) {
    ProtocolError e(Kind::InvalidInvite);
    e.invite = invite;
    return e;
  }
  // The variants that carry a fixed text: the detail must be a literal.
  static ProtocolError inconsistent_envelope(std::string_view detail) { return {Kind::InconsistentEnvelope, detail}; }
  static ProtocolError untrusted_device_list(std::string_view detail) { return {Kind::UntrustedDeviceList, detail}; }
  static ProtocolError catena_account(std::string_view detail) { return {Kind::CatenaAccount, detail}; }
  static ProtocolError untrusted_policy(std::string_view detail) { return {Kind::UntrustedPolicy, detail}; }
  static ProtocolError inconsistent_policy(std::string_view detail) { return {Kind::InconsistentPolicy, detail}; }
  static ProtocolError policy_widens(std::string_view detail) { return {Kind::PolicyWidens, detail}; }
  static ProtocolError unsupported_policy(std::string_view detail) { return {Kind::UnsupportedPolicy, detail}; }
  static ProtocolError kt_proof_failed(std::string_view detail) { return {Kind::KtProofFailed, detail}; }

  // The display text.
  std::string text() const;
  // The variant name with its payload, for broken-invariant messages only.
  std::string debug() const;

  bool operator==(const ProtocolError&) const = default;

 private:
  ProtocolError(Kind k, std::string_view d) : kind(k), detail(d) {}
};

std::string_view protocol_error_name(ProtocolError::Kind kind);

// A protocol record that does not read, as the operations that read one report it. The texts
// of ProtocolError are fixed, so the reader's message and position stay out of the error; an
// operation whose unreadable input is reported as another variant maps it where it reads.
ProtocolError protocol_error_from_json(const json::JsonError& error);

}  // namespace qv::protocol

template <>
struct fmt::formatter<qv::protocol::ProtocolError> : fmt::formatter<std::string> {
  auto format(const qv::protocol::ProtocolError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};

template <>
struct fmt::formatter<qv::protocol::InviteDecodeError> : fmt::formatter<std::string> {
  auto format(const qv::protocol::InviteDecodeError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
