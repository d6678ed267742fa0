#pragma once
// Index arithmetic of the array form of a ratchet tree: leaf i sits at node 2i and the
// parents at the odd indices between. A tree always has a power of two leaves.

#include <cstdint>
#include <optional>
#include <vector>

namespace qv::mls::tree {

using NodeIndex = std::uint32_t;
using LeafIndex = std::uint32_t;

inline NodeIndex node_of_leaf(LeafIndex leaf) { return 2 * leaf; }
// The number of consecutive low one bits: 0 for leaves.
unsigned level(NodeIndex x);
std::uint32_t node_width(std::uint32_t n_leaves);
NodeIndex root(std::uint32_t n_leaves);

// Empty for a leaf.
std::optional<NodeIndex> left(NodeIndex x);
std::optional<NodeIndex> right(NodeIndex x);
// Empty for the root and for indices outside the tree.
std::optional<NodeIndex> parent(NodeIndex x, std::uint32_t n_leaves);
std::optional<NodeIndex> sibling(NodeIndex x, std::uint32_t n_leaves);

// Leaf to root, the node itself left out.
std::vector<NodeIndex> direct_path(NodeIndex x, std::uint32_t n_leaves);
// The siblings of the node and of its direct path below the root.
std::vector<NodeIndex> copath(NodeIndex x, std::uint32_t n_leaves);

}  // namespace qv::mls::tree
