#pragma once
// The last step of the oblivious pseudorandom function evaluated with the custodians.

#include <span>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

// First 32 bytes of sha512_of_parts over "morvane/v1/oprf/finalize", the input, and for
// each unblinded element its index (4 bytes big-endian) followed by the element.
SecretKey32 oprf_finalize(ByteView input, std::span<const Key32> elements);

}  // namespace qv::crypto
