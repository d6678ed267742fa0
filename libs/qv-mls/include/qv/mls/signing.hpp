#pragma once
// Signatures over leaf nodes and KeyPackages. A leaf node that came from an Update or a
// Commit is bound to its group and its place in the tree; one from a KeyPackage is not.

#include <cstdint>
#include <expected>
#include <optional>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/leaf.hpp"

namespace qv::mls {

struct LeafPosition {
  ByteView group_id;
  std::uint32_t leaf_index = 0;
};

// The LeafNodeTBS. The position is required for the Update and Commit sources.
[[nodiscard]] std::expected<Bytes, MlsError> leaf_node_tbs(const LeafNode& leaf, std::optional<LeafPosition> position);
[[nodiscard]] std::expected<void, MlsError> sign_leaf_node(LeafNode& leaf, const SecretKey32& signature_key,
                                             std::optional<LeafPosition> position);
// With the leaf's own signature key.
[[nodiscard]] std::expected<void, MlsError> verify_leaf_node(const LeafNode& leaf, std::optional<LeafPosition> position);

[[nodiscard]] std::expected<void, MlsError> sign_key_package(KeyPackage& key_package, const SecretKey32& signature_key);
[[nodiscard]] std::expected<void, MlsError> verify_key_package(const KeyPackage& key_package);

}  // namespace qv::mls
