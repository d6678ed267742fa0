#pragma once
// The public ratchet tree of a group: its nodes in array form, always as wide as a full
// tree of a power of two leaves, with resolutions, tree hashes and parent hashes over it
// and the changes that proposals and update paths make to it.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/leaf.hpp"
#include "qv/mls/tree_math.hpp"

namespace qv::mls {

class PublicTree {
 public:
  PublicTree() = default;
  // A tree of one leaf.
  explicit PublicTree(LeafNode first);

  // The wire form carries no trailing blanks; the tree is widened back to a full one.
  [[nodiscard]] static std::expected<PublicTree, MlsError> from_wire(RatchetTree nodes);
  RatchetTree to_wire() const;

  std::uint32_t leaf_count() const { return (static_cast<std::uint32_t>(nodes_.size()) + 1) / 2; }
  std::uint32_t node_count() const { return static_cast<std::uint32_t>(nodes_.size()); }
  const std::optional<Node>& node(tree::NodeIndex x) const { return nodes_.at(x); }
  // Null for a blank leaf and for every index at or past the leaf count.
  const LeafNode* leaf(tree::LeafIndex i) const;
  const ParentNode* parent_node(tree::NodeIndex x) const;
  // The encryption key of a non-blank node.
  ByteView encryption_key(tree::NodeIndex x) const;
  std::uint32_t member_count() const;

  // Leaves in `exclude` count as blank.
  std::vector<tree::NodeIndex> resolution(tree::NodeIndex x, std::span<const tree::LeafIndex> exclude = {}) const;
  // The direct path without the nodes whose copath child resolves to nothing.
  std::vector<tree::NodeIndex> filtered_direct_path(tree::LeafIndex leaf,
                                                    std::span<const tree::LeafIndex> exclude = {}) const;
  // The copath child of each node of the filtered direct path.
  tree::NodeIndex copath_child(tree::NodeIndex parent, tree::LeafIndex leaf) const;

  Digest32 tree_hash() const;
  // Every node's tree hash, by node index.
  std::vector<Digest32> tree_hashes() const;
  // The tree hash of `x` with the leaves in `removed` blanked and dropped from every
  // unmerged list, as a parent hash takes its sibling.
  Digest32 tree_hash_without(tree::NodeIndex x, std::span<const std::uint32_t> removed) const;
  // The parent hash of `parent` seen from its child that is not `sibling`.
  [[nodiscard]] std::expected<Digest32, MlsError> parent_hash(tree::NodeIndex parent, tree::NodeIndex sibling) const;

  // Every non-blank parent must chain to exactly one descendant through parent hashes.
  [[nodiscard]] std::expected<void, MlsError> verify_parent_hashes() const;
  // The signature of every leaf, Update and Commit leaves bound to `group_id`.
  [[nodiscard]] std::expected<void, MlsError> verify_leaf_signatures(ByteView group_id) const;
  // Leaves still from their KeyPackage are within their lifetime at `now` (Unix seconds).
  [[nodiscard]] std::expected<void, MlsError> verify_lifetimes(std::uint64_t now) const;
  // Encryption and signature keys appear once each across the tree.
  [[nodiscard]] std::expected<void, MlsError> verify_unique_keys() const;

  // Into the leftmost blank leaf, widening the tree when there is none; the leaf becomes
  // unmerged at each non-blank node above it.
  tree::LeafIndex add_leaf(LeafNode leaf);
  // A new leaf for a member, with its direct path blanked.
  void update_leaf(tree::LeafIndex leaf, LeafNode node);
  // Blanks the leaf and its direct path, then drops right halves left all blank.
  void remove_leaf(tree::LeafIndex leaf);
  void set_leaf(tree::LeafIndex leaf, LeafNode node);
  void set_parent(tree::NodeIndex x, ParentNode node);
  void blank_direct_path(tree::LeafIndex leaf);

  bool operator==(const PublicTree&) const = default;

 private:
  Digest32 hash_node(tree::NodeIndex x, std::span<const std::uint32_t> removed,
                     std::vector<Digest32>* all) const;
  bool blank(tree::NodeIndex x) const { return !nodes_[x].has_value(); }
  // The node of a leaf the caller has checked to be inside the tree.
  tree::NodeIndex leaf_node_index(tree::LeafIndex i) const;

  std::vector<std::optional<Node>> nodes_;
};

// Whether leaf `leaf` sits in the subtree under `x`.
bool in_subtree(tree::NodeIndex x, tree::LeafIndex leaf);

}  // namespace qv::mls
