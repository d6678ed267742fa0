#pragma once
// Base64 of RFC 4648: the standard alphabet ("+", "/") and the url-safe one ("-", "_").

#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv {

enum class Base64Alphabet { Standard, UrlSafe };

struct Base64Rules {
  Base64Alphabet alphabet = Base64Alphabet::Standard;
  // Writing: append "=" up to a multiple of four. Reading: "=" required when true,
  // refused as a character outside the alphabet when false.
  bool padded = false;
  // Reading: bits of a final group that do not fill a byte must be zero.
  bool zero_tail_bits = true;
};

std::string base64_encode(ByteView bytes, Base64Rules rules = {});
// No value for a length that leaves 1 over 4, a character outside the alphabet, or a
// broken tail or padding under the rules.
std::optional<Bytes> base64_decode(std::string_view text, Base64Rules rules = {});

}  // namespace qv
