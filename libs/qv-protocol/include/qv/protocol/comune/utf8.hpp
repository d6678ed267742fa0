#pragma once

#include <string>
#include <string_view>

#include "qv/crypto/bytes.hpp"

namespace qv::protocol {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_utf8(ByteView bytes);
// Where the first sequence that is not well-formed starts; the size when there is none.
std::size_t utf8_valid_prefix(ByteView bytes);
inline bool is_utf8(std::string_view text) { return is_utf8(as_bytes(text)); }
// The bytes as text, each maximal invalid subsequence replaced by U+FFFD.
std::string utf8_lossy(ByteView bytes);

}  // namespace qv::protocol
