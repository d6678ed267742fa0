#pragma once
// The transparency log's proofs (RFC 9162 Merkle trees) and the tree heads its auditors sign.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/protocol/comune/address.hpp"
#include "qv/protocol/comune/error.hpp"
#include "qv/protocol/json.hpp"

namespace qv::protocol {

struct LogEntry {
  // The account key the entry binds.
  Key32 identity{};
  KtLabel label;
  std::uint64_t added_at_ms = 0;

  bool operator==(const LogEntry&) const = default;
};

struct InclusionProof {
  std::uint64_t index = 0;
  std::uint64_t tree_size = 0;
  // From the leaf's sibling upwards.
  std::vector<Digest32> path;

  bool operator==(const InclusionProof&) const = default;
};

struct ConsistencyProof {
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  std::vector<Digest32> path;

  bool operator==(const ConsistencyProof&) const = default;
};

struct SignedTreeHead {
  std::uint64_t size = 0;
  // The root as the service served it: hexadecimal, compared as text.
  std::string root;
  std::uint64_t observed_at_ms = 0;
  Sig64 signature{};

  bool operator==(const SignedTreeHead&) const = default;
};

Bytes kt_leaf_data(const LogEntry& entry);
Digest32 kt_leaf_hash(const LogEntry& entry);
[[nodiscard]] std::expected<void, ProtocolError> verify_inclusion_proof(const InclusionProof& proof, const LogEntry& entry,
                                                          const Digest32& root);

Bytes sth_transcript(std::uint64_t size, std::string_view root, std::uint64_t observed_at_ms);
[[nodiscard]] std::expected<void, ProtocolError> verify_auditor_sth(const SignedTreeHead& head, const Key32& auditor_key,
                                                      std::uint64_t served_size, std::string_view served_root);
// old_size_asked is the size the caller asked the proof for.
[[nodiscard]] std::expected<void, ProtocolError> verify_consistency_proof(const ConsistencyProof& proof,
                                                            std::uint64_t old_size_asked, const Digest32& old_root,
                                                            const Digest32& new_root);

}  // namespace qv::protocol

// The JSON forms of the transparency log's signed tree heads, proofs and entries, as the
// service serves them.
namespace qv::protocol::json {

template <>
struct Record<SignedTreeHead> {
  static constexpr std::string_view expecting = "struct SignedTreeHead";
  static constexpr auto fields = Fields{
      field("size", &SignedTreeHead::size),
      field("root", &SignedTreeHead::root),
      field("observed_at_ms", &SignedTreeHead::observed_at_ms),
      field("signature", &SignedTreeHead::signature),
  };
};

template <>
struct Record<InclusionProof> {
  static constexpr std::string_view expecting = "struct InclusionProof";
  static constexpr auto fields = Fields{
      field("index", &InclusionProof::index),
      field("tree_size", &InclusionProof::tree_size),
      field("path", &InclusionProof::path, with<Hex32List>),
  };
};

template <>
struct Record<ConsistencyProof> {
  static constexpr std::string_view expecting = "struct ConsistencyProof";
  static constexpr auto fields = Fields{
      field("old_size", &ConsistencyProof::old_size),
      field("new_size", &ConsistencyProof::new_size),
      field("path", &ConsistencyProof::path, with<Hex32List>),
  };
};

// The service writes the label first.
template <>
struct Record<LogEntry> {
  static constexpr std::string_view expecting = "struct LogEntry";
  static constexpr auto fields = Fields{
      field("label", &LogEntry::label),
      field("identity", &LogEntry::identity),
      field("added_at_ms", &LogEntry::added_at_ms),
  };
};

}  // namespace qv::protocol::json
