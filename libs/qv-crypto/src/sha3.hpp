#pragma once
// SHA-3 and SHAKE over the concatenation of several inputs (OpenSSL 3.0).

#include <initializer_list>
#include <span>

#include "qv/crypto/bytes.hpp"

namespace qv::crypto {

void sha3_256(std::initializer_list<ByteView> parts, std::span<std::uint8_t, 32> out);
void sha3_512(std::initializer_list<ByteView> parts, std::span<std::uint8_t, 64> out);
// OpenSSL 3.0 squeezes once per context: a longer output is a new call whose result
// starts with the shorter one.
void shake128(std::initializer_list<ByteView> parts, std::span<std::uint8_t> out);
void shake256(std::initializer_list<ByteView> parts, std::span<std::uint8_t> out);

}  // namespace qv::crypto
