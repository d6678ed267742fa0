/*
 * Index arithmetic for a binary tree stored in an array, with leaves at even indices and parents
 * at odd ones between their children. Parents, children and paths are computed from the bits of
 * the index, with no stored links.
 */
#include "qv/mls/tree_math.hpp"

#include <bit>

namespace qv::mls::tree {

// The count of trailing one bits: 4 (100) is a leaf at level 0, 5 (101) is at level 1, 3 (011) at
// level 2.
unsigned level(NodeIndex x) { return static_cast<unsigned>(std::countr_one(x)); }

std::uint32_t node_width(std::uint32_t n_leaves) { return n_leaves == 0 ? 0 : 2 * (n_leaves - 1) + 1; }

NodeIndex root(std::uint32_t n_leaves) {
  const auto width = node_width(n_leaves);
  if (width == 0) return 0;
  // For 4 leaves the width is 7, its bit width 3, and the root (1 << 2) - 1 = 3.
  return (std::uint32_t{1} << (std::bit_width(width) - 1)) - 1;
}

std::optional<NodeIndex> left(NodeIndex x) {
  const auto k = level(x);
  if (k == 0) return std::nullopt;
  return x ^ (std::uint32_t{1} << (k - 1));
}

std::optional<NodeIndex> right(NodeIndex x) {
  const auto k = level(x);
  if (k == 0) return std::nullopt;
  // For node 3 at level 2, left gives 3 ^ 2 = 1 and right gives 3 ^ 6 = 5.
  return x ^ (std::uint32_t{3} << (k - 1));
}

std::optional<NodeIndex> parent(NodeIndex x, std::uint32_t n_leaves) {
  if (x >= node_width(n_leaves) || x == root(n_leaves)) return std::nullopt;
  const auto k = level(x);
  const auto b = (x >> (k + 1)) & 1u;
  // b tells whether x is a right child. For x = 5 with 4 leaves, k is 1 and b is 1, so (5 | 2) ^ 4
  // = 3.
  return (x | (std::uint32_t{1} << k)) ^ (b << (k + 1));
}

std::optional<NodeIndex> sibling(NodeIndex x, std::uint32_t n_leaves) {
  auto p = parent(x, n_leaves);
  if (!p) return std::nullopt;
  return x < *p ? right(*p) : left(*p);
}

std::vector<NodeIndex> direct_path(NodeIndex x, std::uint32_t n_leaves) {
  std::vector<NodeIndex> path;
  for (auto p = parent(x, n_leaves); p; p = parent(*p, n_leaves)) path.push_back(*p);
  return path;
}

std::vector<NodeIndex> copath(NodeIndex x, std::uint32_t n_leaves) {
  std::vector<NodeIndex> out;
  // x moves up before the next sibling is taken. From node 0 with 4 leaves this collects 2, then
  // 5, and stops at the root.
  for (auto s = sibling(x, n_leaves); s; x = *parent(x, n_leaves), s = sibling(x, n_leaves)) out.push_back(*s);
  return out;
}

}  // namespace qv::mls::tree
