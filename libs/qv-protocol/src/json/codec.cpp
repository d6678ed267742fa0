/*
 * Turns failures to read UUIDs and hex into JSON data errors, so that callers handle one error
 * type.
 */
#include "qv/protocol/json/codec.hpp"

#include <fmt/format.h>

#include "json/display.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::protocol::json {

// Only words the error for a text already refused. Lengths 32, 36, 38 and 45 are those of the
// known UUID forms, so there the fault lies in the content; 35 characters gives "invalid length
// 35".
JsonError uuid_error(std::string_view text) {
  switch (text.size()) {
    case 32:
    case 36:
    case 38:
    case 45:
      return JsonError::data("UUID parsing failed: invalid character or group layout");
    default:
      return JsonError::data(fmt::format("UUID parsing failed: invalid length {}", text.size()));
  }
}

namespace {

JsonError hex_error(const HexDecodeError& e) {
  if (e.kind == HexDecodeError::Kind::OddLength) return JsonError::data("Odd number of digits");
  // A byte that is not a digit is shown as the character of that code.
  return JsonError::data(fmt::format("Invalid character {} at position {}", debug_char(e.character), e.position));
}

}  // namespace

Result<Bytes> decode_hex_text(std::string_view text) {
  auto bytes = decode_hex(text);
  if (!bytes) return std::unexpected(hex_error(bytes.error()));
  return std::move(*bytes);
}

// Same errors as decode_hex_text, but the decoded bytes stay in a secret buffer.
Result<SecretBytes> decode_hex_secret_text(std::string_view text) {
  auto bytes = decode_hex_secret(text);
  if (!bytes) return std::unexpected(hex_error(bytes.error()));
  return std::move(*bytes);
}

}  // namespace qv::protocol::json
