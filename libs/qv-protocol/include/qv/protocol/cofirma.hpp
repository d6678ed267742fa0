#pragma once
// A co-signature by one device of the account.

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/uuid.hpp"

namespace qv::protocol {

struct Cofirma {
  Uuid device;
  Sig64 firma{};

  bool operator==(const Cofirma&) const = default;
};

}  // namespace qv::protocol
