/*
 * Gives a CryptoError two renderings: text() in Italian for reading, debug() with the bare name of
 * the kind. Only a wrong length carries numbers into either string.
 */
#include "qv/crypto/error.hpp"

namespace qv::crypto {

std::string CryptoError::text() const {
  switch (kind) {
    case Kind::DecryptionFailed: return "decifratura fallita";
    case Kind::InvalidSignature: return "firma non valida";
    case Kind::InvalidKeyMaterial: return "materiale di chiave non valido";
    case Kind::KemFailure: return "operazione KEM fallita";
    case Kind::InvalidLength:
      return fmt::format("lunghezza non valida: attesi {} byte, ricevuti {}", expected, actual);
  }
  return {};
}

std::string CryptoError::debug() const {
  switch (kind) {
    case Kind::DecryptionFailed: return "DecryptionFailed";
    case Kind::InvalidSignature: return "InvalidSignature";
    case Kind::InvalidKeyMaterial: return "InvalidKeyMaterial";
    case Kind::KemFailure: return "KemFailure";
    case Kind::InvalidLength:
      // Doubled braces are fmt's escape for literal ones: 32 and 31 give "InvalidLength {
      // expected: 32, actual: 31 }".
      return fmt::format("InvalidLength {{ expected: {}, actual: {} }}", expected, actual);
  }
  return {};
}

}  // namespace qv::crypto
