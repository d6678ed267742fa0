#pragma once
// Bech32 of BIP 173 (checksum constant 1, not Bech32m), with no upper bound on length.

#include <optional>
#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv {

struct Bech32 {
  // In lower case.
  std::string hrp;
  Bytes data;
};

// Lower-case text of the human-readable part and the bytes.
std::string bech32_encode(std::string_view hrp, ByteView data);
// Accepts an all-lower or all-upper text; no value for mixed case, a broken checksum, a
// character outside the alphabet or leftover bits that are not zero.
std::optional<Bech32> bech32_decode(std::string_view text);

}  // namespace qv
