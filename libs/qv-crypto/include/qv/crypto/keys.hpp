#pragma once
// Fixed-size keys taken out of byte strings of unchecked length.

#include <expected>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/error.hpp"

namespace qv::crypto {

[[nodiscard]] std::expected<Key32, CryptoError> key32_from_slice(ByteView bytes);

}  // namespace qv::crypto
