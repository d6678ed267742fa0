/*
 * Keeps the public ratchet tree in a flat array, leaves at even indices and parents at odd ones,
 * with an empty optional for a blank node. from_wire checks the shape and pads to a full tree,
 * to_wire trims it again, and add_leaf and remove_leaf double or halve it so that the leaf count
 * stays a power of two. Resolutions drive the path filtering and the parent hash check, while
 * hash_node serves both tree hashes and parent hashes. Building a tree checks structure only;
 * signatures, lifetimes, key uniqueness and parent hashes each have a verify method that the
 * caller must run.
 */
#include "qv/mls/ratchet_tree.hpp"

#include <algorithm>
#include <bit>
#include <set>

#include "qv/crypto/invariant.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/signing.hpp"
#include "qv/mls/tls.hpp"

namespace qv::mls {
namespace {

MlsError invalid(std::string what) { return MlsError::invalid(MlsError::Kind::InvalidTree, std::move(what)); }

bool contains(std::span<const std::uint32_t> list, std::uint32_t value) {
  return std::find(list.begin(), list.end(), value) != list.end();
}

// Rounds up to a power of two: 5 leaves become 8, and 0 becomes 1.
std::uint32_t full_leaf_count(std::uint32_t leaves) { return std::bit_ceil(std::max<std::uint32_t>(leaves, 1)); }

// The parent_hash a node carries: a parent's own, or a Commit leaf's.
std::optional<ByteView> carried_parent_hash(const Node& node) {
  // A leaf from any source other than a Commit yields nullopt and so can never be a link in the
  // parent hash check.
  if (const auto* parent = std::get_if<ParentNode>(&node)) return ByteView(parent->parent_hash);
  const auto& leaf = std::get<LeafNode>(node);
  if (const auto* commit = std::get_if<CommitSource>(&leaf.source)) return ByteView(commit->parent_hash);
  return std::nullopt;
}

}  // namespace

// A node at level k covers the indices from x - (2^k - 1) to x + (2^k - 1). Node 5 is at level 1,
// so it spans nodes 4 to 6, which are leaves 2 and 3.
bool in_subtree(tree::NodeIndex x, tree::LeafIndex leaf) {
  const auto k = tree::level(x);
  const auto node = tree::node_of_leaf(leaf);
  const auto span = (std::uint32_t{1} << k) - 1;
  return node + span >= x && node <= x + span;
}

// A lone leaf is its own root, so there are no parents yet.
PublicTree::PublicTree(LeafNode first) { nodes_.emplace_back(Node(std::move(first))); }

std::expected<PublicTree, MlsError> PublicTree::from_wire(RatchetTree nodes) {
  if (nodes.empty()) return std::unexpected(invalid("nessun nodo"));
  // The wire form ends at its last non-blank leaf, so its length is odd and its last node is
  // present. This is the form to_wire produces.
  if (nodes.size() % 2 == 0 || !nodes.back()) return std::unexpected(invalid("nodi vuoti in coda"));
  if (nodes.size() > tree::node_width(std::uint32_t{1} << 30)) return std::unexpected(invalid("troppi nodi"));
  for (std::size_t i = 0; i < nodes.size(); ++i) {
    if (!nodes[i]) continue;
    const bool is_leaf = std::holds_alternative<LeafNode>(*nodes[i]);
    if (is_leaf != (i % 2 == 0)) return std::unexpected(invalid(fmt::format("nodo {} del tipo sbagliato", i)));
  }
  PublicTree out;
  out.nodes_ = std::move(nodes);
  const auto leaves = full_leaf_count(out.leaf_count());
  // Restores the blanks trimmed for the wire: 5 nodes hold 3 leaves, which round up to 4, giving 7
  // nodes.
  out.nodes_.resize(tree::node_width(leaves));
  for (std::uint32_t x = 1; x < out.node_count(); x += 2) {
    const auto* parent = out.parent_node(x);
    if (!parent) continue;
    for (const auto leaf : parent->unmerged_leaves) {
      // The range test must come first, since in_subtree and blank work on the leaf's doubled
      // index.
      if (leaf >= leaves || !in_subtree(x, leaf) || out.blank(tree::node_of_leaf(leaf))) {
        return std::unexpected(invalid(fmt::format("foglia non fusa {} fuori posto nel nodo {}", leaf, x)));
      }
      // A leaf unmerged here is unmerged at every non-blank node between it and here.
      for (const auto above : tree::direct_path(tree::node_of_leaf(leaf), leaves)) {
        // The path climbs from the leaf, so reaching x means all the nodes below it have been
        // checked.
        if (above == x) break;
        const auto* between = out.parent_node(above);
        if (between && !contains(between->unmerged_leaves, leaf)) {
          return std::unexpected(invalid(fmt::format("foglia non fusa {} manca nel nodo {}", leaf, above)));
        }
      }
    }
  }
  return out;
}

RatchetTree PublicTree::to_wire() const {
  // Trims trailing blanks, which from_wire would reject.
  RatchetTree out(nodes_.begin(), nodes_.end());
  while (!out.empty() && !out.back()) out.pop_back();
  return out;
}

const LeafNode* PublicTree::leaf(tree::LeafIndex i) const {
  // Checked before doubling: leaf 2^31 + j doubles onto leaf j's node.
  if (i >= leaf_count()) return nullptr;
  const auto x = tree::node_of_leaf(i);
  if (!nodes_[x]) return nullptr;
  return std::get_if<LeafNode>(&*nodes_[x]);
}

// For callers that already know the leaf exists; an index past the end is treated as a broken
// invariant, not as a returned error.
tree::NodeIndex PublicTree::leaf_node_index(tree::LeafIndex i) const {
  if (i >= leaf_count()) broken_invariant("indice di foglia oltre l'albero");
  return tree::node_of_leaf(i);
}

const ParentNode* PublicTree::parent_node(tree::NodeIndex x) const {
  if (x >= nodes_.size() || !nodes_[x]) return nullptr;
  return std::get_if<ParentNode>(&*nodes_[x]);
}

// x must be a non-blank node. at() checks the range, but an empty optional is dereferenced
// unchecked.
ByteView PublicTree::encryption_key(tree::NodeIndex x) const {
  return std::visit([](const auto& n) { return ByteView(n.encryption_key); }, *nodes_.at(x));
}

std::uint32_t PublicTree::member_count() const {
  std::uint32_t n = 0;
  for (std::uint32_t i = 0; i < leaf_count(); ++i) n += leaf(i) ? 1 : 0;
  return n;
}

// The fewest nodes whose keys together reach everyone under x. A non-blank parent stands for its
// subtree apart from its unmerged leaves, which are listed after it; a blank parent gives its left
// resolution followed by its right. In a 4-leaf tree with root 3 blank, node 1 present with leaf 1
// unmerged, node 5 blank and only leaf 2 present below it, the result is 1, 2, 4. exclude drops
// leaves, never parents.
std::vector<tree::NodeIndex> PublicTree::resolution(tree::NodeIndex x, std::span<const tree::LeafIndex> exclude) const {
  std::vector<tree::NodeIndex> out;
  if (tree::level(x) == 0) {
    if (!blank(x) && !contains(exclude, x / 2)) out.push_back(x);
    return out;
  }
  if (const auto* parent = parent_node(x)) {
    out.push_back(x);
    for (const auto leaf : parent->unmerged_leaves) {
      if (!contains(exclude, leaf)) out.push_back(tree::node_of_leaf(leaf));
    }
    return out;
  }
  out = resolution(*tree::left(x), exclude);
  const auto right = resolution(*tree::right(x), exclude);
  out.insert(out.end(), right.begin(), right.end());
  return out;
}

// The child of parent that is off the leaf's path. The leaf must lie under parent, or the answer
// means nothing.
tree::NodeIndex PublicTree::copath_child(tree::NodeIndex parent, tree::LeafIndex leaf) const {
  const auto left = *tree::left(parent);
  return in_subtree(left, leaf) ? *tree::right(parent) : left;
}

std::vector<tree::NodeIndex> PublicTree::filtered_direct_path(tree::LeafIndex leaf,
                                                              std::span<const tree::LeafIndex> exclude) const {
  std::vector<tree::NodeIndex> out;
  for (const auto x : tree::direct_path(tree::node_of_leaf(leaf), leaf_count())) {
    // A path node is left out when nobody remains on its other side to receive a secret.
    if (!resolution(copath_child(x, leaf), exclude).empty()) out.push_back(x);
  }
  return out;
}

// Hashes the subtree as if the leaves in removed were blank, dropping them from the unmerged lists
// as well. Blank nodes still contribute a zero presence byte, and a leaf includes its index, so
// position counts. When all is given, it must have a slot for each node and receives each digest
// at its node's index.
Digest32 PublicTree::hash_node(tree::NodeIndex x, std::span<const std::uint32_t> removed,
                               std::vector<Digest32>* all) const {
  tls::Writer w;
  if (tree::level(x) == 0) {
    const auto index = x / 2;
    w.u8(static_cast<std::uint8_t>(NodeType::Leaf));
    w.u32(index);
    const auto* node = contains(removed, index) ? nullptr : leaf(index);
    w.u8(node ? 1 : 0);
    if (node) tls::write(w, *node);
  } else {
    const auto left = hash_node(*tree::left(x), removed, all);
    const auto right = hash_node(*tree::right(x), removed, all);
    w.u8(static_cast<std::uint8_t>(NodeType::Parent));
    const auto* parent = parent_node(x);
    w.u8(parent ? 1 : 0);
    if (parent) {
      ParentNode kept = *parent;
      std::erase_if(kept.unmerged_leaves, [&](auto leaf) { return contains(removed, leaf); });
      tls::write(w, kept);
    }
    w.vector(left);
    w.vector(right);
  }
  // The tree's own fields were checked to fit when it was built or decoded.
  const auto encoded = w.finish();
  const auto digest = hash(encoded ? ByteView(*encoded) : ByteView{});
  if (all) (*all)[x] = digest;
  return digest;
}

Digest32 PublicTree::tree_hash() const { return hash_node(tree::root(leaf_count()), {}, nullptr); }

std::vector<Digest32> PublicTree::tree_hashes() const {
  std::vector<Digest32> all(nodes_.size());
  hash_node(tree::root(leaf_count()), {}, &all);
  return all;
}

Digest32 PublicTree::tree_hash_without(tree::NodeIndex x, std::span<const std::uint32_t> removed) const {
  return hash_node(x, removed, nullptr);
}

// The sibling is hashed without the parent's unmerged leaves. add_leaf records a newcomer in that
// list, so members added after the parent was set do not change the result.
std::expected<Digest32, MlsError> PublicTree::parent_hash(tree::NodeIndex parent, tree::NodeIndex sibling) const {
  const auto* node = parent_node(parent);
  if (!node) return std::unexpected(invalid(fmt::format("nodo {} vuoto in una catena di parent hash", parent)));
  tls::Writer w;
  w.vector(node->encryption_key);
  w.vector(node->parent_hash);
  w.vector(tree_hash_without(sibling, node->unmerged_leaves));
  QV_TRY(const auto input, w.finish());
  return hash(input);
}

std::expected<void, MlsError> PublicTree::verify_parent_hashes() const {
  for (std::uint32_t x = 1; x < node_count(); x += 2) {
    const auto* parent = parent_node(x);
    if (!parent) continue;
    int links = 0;
    // Either child may hold the link, so each is tried with the other as sibling.
    for (const auto& [child, sibling] : {std::pair{*tree::left(x), *tree::right(x)}, std::pair{*tree::right(x), *tree::left(x)}}) {
      QV_TRY(const auto expected_hash, parent_hash(x, sibling));
      auto res = resolution(child);
      std::set<tree::NodeIndex> unmerged_below;
      for (const auto leaf : parent->unmerged_leaves) {
        if (in_subtree(child, leaf)) unmerged_below.insert(tree::node_of_leaf(leaf));
      }
      for (const auto d : res) {
        const auto carried = carried_parent_hash(*nodes_[d]);
        if (!carried || !std::ranges::equal(*carried, expected_hash)) continue;
        std::set<tree::NodeIndex> rest(res.begin(), res.end());
        rest.erase(d);
        // The match counts only if everything else in the child's resolution is exactly the leaves
        // unmerged at x. For x = 3 with leaf 1 unmerged there and at node 1, the left resolution
        // is {1, 2}; taking out node 1 leaves {2}, which is leaf 1's node, so the link holds.
        if (rest == unmerged_below) ++links;
      }
    }
    // Exactly one descendant must vouch for each non-blank parent; none or two both fail.
    if (links != 1) return std::unexpected(invalid(fmt::format("parent hash del nodo {} non valido", x)));
  }
  return {};
}

std::expected<void, MlsError> PublicTree::verify_leaf_signatures(ByteView group_id) const {
  for (std::uint32_t i = 0; i < leaf_count(); ++i) {
    const auto* node = leaf(i);
    if (!node) continue;
    if (!verify_leaf_node(*node, LeafPosition{group_id, i})) {
      return std::unexpected(invalid(fmt::format("firma della foglia {} non valida", i)));
    }
  }
  return {};
}

std::expected<void, MlsError> PublicTree::verify_lifetimes(std::uint64_t now) const {
  for (std::uint32_t i = 0; i < leaf_count(); ++i) {
    const auto* node = leaf(i);
    // Only leaves that came from a KeyPackage carry a lifetime; other sources pass. Both bounds
    // are inclusive.
    const auto* source = node ? std::get_if<KeyPackageSource>(&node->source) : nullptr;
    if (source && (now < source->lifetime.not_before || now > source->lifetime.not_after)) {
      return std::unexpected(invalid(fmt::format("foglia {} fuori dalla sua validita", i)));
    }
  }
  return {};
}

std::expected<void, MlsError> PublicTree::verify_unique_keys() const {
  // By digest: fixed-size keys compare without the variable-length vector comparison.
  std::set<Digest32> encryption;
  std::set<Digest32> signature;
  for (std::uint32_t x = 0; x < node_count(); ++x) {
    if (blank(x)) continue;
    // Encryption keys must be unique across leaves and parents together, signature keys among
    // leaves.
    if (!encryption.insert(hash(encryption_key(x))).second) {
      return std::unexpected(invalid(fmt::format("chiave di cifratura ripetuta nel nodo {}", x)));
    }
    if (const auto* node = std::get_if<LeafNode>(&*nodes_[x]); node && !signature.insert(hash(node->signature_key)).second) {
      return std::unexpected(invalid(fmt::format("chiave di firma ripetuta nella foglia {}", x / 2)));
    }
  }
  return {};
}

// Takes the leftmost blank leaf. A full tree doubles first, so with 4 leaves the array grows from
// 7 to 15 nodes and the newcomer gets index 4.
tree::LeafIndex PublicTree::add_leaf(LeafNode node) {
  tree::LeafIndex index = 0;
  while (index < leaf_count() && leaf(index)) ++index;
  if (index == leaf_count()) nodes_.resize(tree::node_width(leaf_count() * 2));
  // Walked after any resize, because the path depends on the leaf count. Recording the leaf at
  // every non-blank ancestor keeps the rule that from_wire checks.
  for (const auto x : tree::direct_path(tree::node_of_leaf(index), leaf_count())) {
    if (auto* parent = nodes_[x] ? std::get_if<ParentNode>(&*nodes_[x]) : nullptr) {
      parent->unmerged_leaves.push_back(index);
    }
  }
  nodes_[tree::node_of_leaf(index)] = Node(std::move(node));
  return index;
}

void PublicTree::blank_direct_path(tree::LeafIndex leaf) {
  for (const auto x : tree::direct_path(leaf_node_index(leaf), leaf_count())) nodes_[x].reset();
}

// Blanks the ancestors along with replacing the leaf; set_leaf alone leaves them as they are.
void PublicTree::update_leaf(tree::LeafIndex leaf, LeafNode node) {
  set_leaf(leaf, std::move(node));
  blank_direct_path(leaf);
}

void PublicTree::remove_leaf(tree::LeafIndex leaf) {
  nodes_[leaf_node_index(leaf)].reset();
  blank_direct_path(leaf);
  while (leaf_count() > 1) {
    // With 8 leaves half is 7: if nodes 8 to 14 are all blank, the array shrinks to nodes 0 to 6.
    // This repeats until the right half holds a node or one leaf is left.
    const auto half = tree::node_width(leaf_count() / 2);
    // The root between the halves goes with the right one, blank or not.
    if (std::any_of(nodes_.begin() + half + 1, nodes_.end(), [](const auto& n) { return n.has_value(); })) break;
    nodes_.resize(half);
  }
}

void PublicTree::set_leaf(tree::LeafIndex leaf, LeafNode node) { nodes_[leaf_node_index(leaf)] = Node(std::move(node)); }

void PublicTree::set_parent(tree::NodeIndex x, ParentNode node) { nodes_.at(x) = Node(std::move(node)); }

}  // namespace qv::mls
