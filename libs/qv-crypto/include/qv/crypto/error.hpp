/*
 * Describes a failed cryptographic operation as a kind, plus two sizes when a length was wrong,
 * and prints it through fmt by way of text().
 */
#pragma once
// The error of the cryptographic routines.

#include <cstddef>
#include <string>

#include <fmt/format.h>

namespace qv::crypto {

struct CryptoError {
  enum class Kind { DecryptionFailed, InvalidSignature, InvalidKeyMaterial, KemFailure, InvalidLength };

  Kind kind;
  // Only for InvalidLength.
  std::size_t expected = 0;
  std::size_t actual = 0;

  // Naming just the kind leaves both sizes at 0, so two errors of the same kind compare equal.
  static CryptoError decryption_failed() { return {Kind::DecryptionFailed}; }
  static CryptoError invalid_signature() { return {Kind::InvalidSignature}; }
  static CryptoError invalid_key_material() { return {Kind::InvalidKeyMaterial}; }
  static CryptoError kem_failure() { return {Kind::KemFailure}; }
  static CryptoError invalid_length(std::size_t expected, std::size_t actual) {
    return {Kind::InvalidLength, expected, actual};
  }

  // The display text.
  std::string text() const;
  // The variant name, with the fields of InvalidLength.
  std::string debug() const;

  bool operator==(const CryptoError&) const = default;
};

}  // namespace qv::crypto

// Inheriting the string formatter keeps its format specs, such as width and alignment, working on
// the text.
template <>
struct fmt::formatter<qv::crypto::CryptoError> : fmt::formatter<std::string> {
  auto format(const qv::crypto::CryptoError& e, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(e.text(), ctx);
  }
};
