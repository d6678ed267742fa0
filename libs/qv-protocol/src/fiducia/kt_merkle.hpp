#pragma once
// The Merkle checks of the transparency log over a leaf hash already computed.

#include <expected>
#include <string_view>

#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/fiducia/kt.hpp"

namespace qv::protocol {

// A proof of the log that does not hold.
inline std::unexpected<ProtocolError> kt_fail(std::string_view detail) {
  return std::unexpected(ProtocolError::kt_proof_failed(detail));
}

Digest32 kt_node_hash(const Digest32& left, const Digest32& right);
[[nodiscard]] std::expected<void, ProtocolError> verify_inclusion_of_leaf(const InclusionProof& proof, const Digest32& leaf,
                                                            const Digest32& root);

}  // namespace qv::protocol
