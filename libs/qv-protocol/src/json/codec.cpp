#include "qv/protocol/json/codec.hpp"

#include <fmt/format.h>

#include "json/display.hpp"
#include "qv/crypto/hex.hpp"

namespace qv::protocol::json {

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

Result<Bytes> decode_hex_text(std::string_view text) {
  auto bytes = decode_hex(text);
  if (bytes) return std::move(*bytes);
  if (bytes.error().kind == HexDecodeError::Kind::OddLength) return std::unexpected(JsonError::data("Odd number of digits"));
  // A byte that is not a digit is shown as the character of that code.
  return std::unexpected(JsonError::data(fmt::format("Invalid character {} at position {}",
                                                     debug_char(bytes.error().character), bytes.error().position)));
}

}  // namespace qv::protocol::json
