#pragma once
// The error of the MLS library.

#include <cstdint>
#include <string>

#include <fmt/format.h>

#include "qv/crypto/error.hpp"

namespace qv::mls {

struct MlsError {
  enum class Kind {
    // The bytes do not follow the TLS encoding of the structure being read.
    Decode,
    // A value that cannot be written (a vector past 2^30 bytes, a field that does not fit).
    Encode,
    InvalidSignature,
    InvalidMembershipTag,
    DecryptionFailed,
    // A message of another group, epoch or wire format than the one being processed.
    WrongGroup,
    WrongEpoch,
    UnsupportedWireFormat,
    // The sender is not one that this operation accepts (or a leaf outside the tree).
    InvalidSender,
    // A generation the secret tree cannot give: consumed, outside the window or too far ahead.
    GenerationConsumed,
    GenerationTooOld,
    GenerationTooFar,
    // Padding of a PrivateMessage that holds a non-zero byte.
    InvalidPadding,
    // Application data may only travel as a PrivateMessage.
    ApplicationNotPrivate,
    // A ratchet tree that breaks its invariants: node kinds, parent or tree hashes, keys.
    InvalidTree,
    // A proposal, commit, KeyPackage or Welcome that the group cannot accept.
    InvalidCommit,
    InvalidKeyPackage,
    InvalidWelcome,
    Crypto,
    // This member was taken out of the group: nothing more of it is for it.
    UseAfterEviction,
  };

  Kind kind;
  // Decode/Encode: what was being read or written; InvalidTree and the invalid-object kinds:
  // which rule the object broke.
  std::string what;
  // GenerationTooFar/GenerationTooOld: the generation asked for and the limit it broke.
  std::uint32_t generation = 0;
  std::uint32_t limit = 0;
  // Crypto: the failure underneath.
  crypto::CryptoError::Kind crypto = crypto::CryptoError::Kind::DecryptionFailed;

  static MlsError decode(std::string what) { return {Kind::Decode, std::move(what)}; }
  static MlsError encode(std::string what) { return {Kind::Encode, std::move(what)}; }
  static MlsError of(Kind kind) { return {kind, {}}; }
  static MlsError invalid(Kind kind, std::string what) { return {kind, std::move(what)}; }
  static MlsError generation_too_far(std::uint32_t generation, std::uint32_t limit) {
    return {Kind::GenerationTooFar, {}, generation, limit};
  }
  static MlsError generation_too_old(std::uint32_t generation, std::uint32_t limit) {
    return {Kind::GenerationTooOld, {}, generation, limit};
  }
  static MlsError from(const crypto::CryptoError& e) {
    MlsError out{Kind::Crypto, {}};
    out.crypto = e.kind;
    out.what = e.text();
    return out;
  }

  std::string text() const;

  bool operator==(const MlsError&) const = default;
};

}  // namespace qv::mls

template <>
struct fmt::formatter<qv::mls::MlsError> : fmt::formatter<std::string> {
  auto format(const qv::mls::MlsError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
