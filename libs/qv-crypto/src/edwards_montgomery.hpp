#pragma once
// X25519 public keys made on edwards25519: the base multiple of the clamped scalar from a
// table of multiples, then the birational map to u.

#include <span>

#include "field25519.hpp"
#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"

namespace qv::crypto {

// The y and z of an edwards25519 point in projective coordinates, y / z its affine y. The
// coordinates of a secret's multiple say more than the point does: they are wiped as secrets.
struct EdwardsYZ {
  field25519::Element y, z;
};

// The base point times a scalar below 2^255 (a clamped one), taken as it is. Constant time.
EdwardsYZ edwards_base_multiple(const SecretKey32& scalar);

// The Montgomery u = (1 + y) / (1 - y) of each point, none of them the neutral one, in X25519's
// encoding, with one field inversion for all of them. Constant time.
void montgomery_u_of_edwards(std::span<const EdwardsYZ> points, std::span<Key32> u);

}  // namespace qv::crypto
