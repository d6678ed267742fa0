#pragma once
// A co-signature by one device of the account.

#include <string_view>
#include <tuple>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/crypto/uuid.hpp"
#include "qv/protocol/json/record.hpp"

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

namespace qv::protocol::json {

template <>
struct Record<Cofirma> {
  static constexpr std::string_view expecting = "struct Cofirma";
  static constexpr auto fields = Fields{
      field("device", &Cofirma::device),
      field("firma", &Cofirma::firma),
  };
};

}  // namespace qv::protocol::json
