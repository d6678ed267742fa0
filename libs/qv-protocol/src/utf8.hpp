#pragma once

#include "qv/crypto/bytes.hpp"

namespace qv::protocol {

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_utf8(ByteView bytes);

}  // namespace qv::protocol
