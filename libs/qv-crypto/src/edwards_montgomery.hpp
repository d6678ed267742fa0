#pragma once
// The birational map from edwards25519 to curve25519 used by x25519_public.

#include "qv/crypto/bytes.hpp"

namespace qv::crypto {

// The Montgomery u = (1 + y) / (1 - y) of an encoded edwards25519 point other than the
// neutral one, in X25519's encoding. Constant time, though its callers pass public points.
Key32 montgomery_u_of_edwards(const Key32& edwards);

}  // namespace qv::crypto
