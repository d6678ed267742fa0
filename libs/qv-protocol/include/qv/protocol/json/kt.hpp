#pragma once
// The JSON forms of the transparency log's signed tree heads and inclusion proofs, as the
// service serves them.

#include "qv/protocol/json/record.hpp"
#include "qv/protocol/fiducia/kt.hpp"

namespace qv::protocol::json {

template <>
struct Record<SignedTreeHead> {
  static constexpr std::string_view expecting = "struct SignedTreeHead";
  static constexpr auto fields = std::tuple{
      field("size", &SignedTreeHead::size),
      field("root", &SignedTreeHead::root),
      field("observed_at_ms", &SignedTreeHead::observed_at_ms),
      field("signature", &SignedTreeHead::signature),
  };
};

template <>
struct Record<InclusionProof> {
  static constexpr std::string_view expecting = "struct InclusionProof";
  static constexpr auto fields = std::tuple{
      field("index", &InclusionProof::index),
      field("tree_size", &InclusionProof::tree_size),
      field("path", &InclusionProof::path, with<Hex32List>),
  };
};

}  // namespace qv::protocol::json
