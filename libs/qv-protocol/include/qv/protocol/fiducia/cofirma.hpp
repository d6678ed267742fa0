#pragma once
// A co-signature by one device of the account.

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"

namespace qv::protocol {

struct Cofirma {
  Uuid device;
  Sig64 firma{};

  bool operator==(const Cofirma&) const = default;
};

// The label, the co-signing device and the data, each framed by its 8-byte length.
Bytes cofirma_transcript(const Uuid& device, ByteView data);
Cofirma cofirma_sign(const Uuid& device, ByteView data, const SecretKey32& signing_seed);

}  // namespace qv::protocol
