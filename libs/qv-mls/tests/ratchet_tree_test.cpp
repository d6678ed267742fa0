/*
 * Tests the public ratchet tree: reading it from the wire, hashing it, changing it by proposals
 * and refusing damaged forms. Vectors give the expected hashes, resolutions and encodings. The
 * damage tests start from a valid tree and alter one thing at a time. Refusal has two stages,
 * since from_wire rejects a malformed shape, while wrong hashes, signatures, repeated keys and
 * lifetimes get past it and are left to the separate verify calls.
 */
#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/group.hpp"
#include "qv/mls/ratchet_tree.hpp"
#include "qv/mls/tls.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using test_values::hex_of;

PublicTree tree_of(const nlohmann::json& v) {
  auto nodes = tls::decode<RatchetTree>(hex_of(v));
  EXPECT_TRUE(nodes) << nodes.error().text();
  auto tree = PublicTree::from_wire(std::move(*nodes));
  EXPECT_TRUE(tree) << tree.error().text();
  return std::move(*tree);
}

std::vector<nlohmann::json> suite_one(const char* file) {
  std::vector<nlohmann::json> out;
  for (const auto& c : test::read_json(file)) {
    if (c["cipher_suite"].get<int>() == 1) out.push_back(c);
  }
  return out;
}

TEST(RatchetTree, ValidationVectors) {
  for (const auto& c : suite_one("vectors/mls/tree-validation.json")) {
    const auto tree = tree_of(c["tree"]);
    const auto hashes = tree.tree_hashes();
    ASSERT_EQ(hashes.size(), c["tree_hashes"].size());
    // Nodes are numbered as an array with leaves at even and parents at odd positions, so leaf 2
    // is node 4.
    for (std::uint32_t x = 0; x < tree.node_count(); ++x) {
      EXPECT_EQ(to_hex(hashes[x]), c["tree_hashes"][x].get<std::string>()) << "node " << x;
      EXPECT_EQ(tree.resolution(x), c["resolutions"][x].get<std::vector<std::uint32_t>>()) << "node " << x;
    }
    EXPECT_TRUE(tree.verify_parent_hashes());
    EXPECT_TRUE(tree.verify_leaf_signatures(hex_of(c["group_id"])));
    EXPECT_TRUE(tree.verify_unique_keys());
    EXPECT_EQ(tls::encode(tree.to_wire()).value(), hex_of(c["tree"]));
  }
}

TEST(RatchetTree, OperationsVectors) {
  for (const auto& c : suite_one("vectors/mls/tree-operations.json")) {
    auto tree = tree_of(c["tree_before"]);
    EXPECT_EQ(to_hex(tree.tree_hash()), c["tree_hash_before"].get<std::string>());
    auto proposal = tls::decode<Proposal>(hex_of(c["proposal"]));
    ASSERT_TRUE(proposal) << proposal.error().text();
    const auto sender = c["proposal_sender"].get<std::uint32_t>();
    if (auto* add = std::get_if<Add>(&*proposal)) {
      tree.add_leaf(add->key_package.leaf_node);
    } else if (auto* update = std::get_if<Update>(&*proposal)) {
      // An Update does not say which leaf it replaces; it is the sender's own. Add and Remove do
      // not use the sender here.
      tree.update_leaf(sender, update->leaf_node);
    } else {
      // A proposal that is none of the three kinds makes std::get throw.
      tree.remove_leaf(std::get<Remove>(*proposal).removed);
    }
    EXPECT_EQ(to_hex(tls::encode(tree.to_wire()).value()), c["tree_after"].get<std::string>());
    EXPECT_EQ(to_hex(tree.tree_hash()), c["tree_hash_after"].get<std::string>());
  }
}

// Each damage to a valid tree must be caught by the check that guards it.
TEST(RatchetTree, DamagedTreesAreRefused) {
  const auto cases = suite_one("vectors/mls/tree-validation.json");
  const auto& c = cases.at(2);  // a full tree of eight leaves
  const auto group_id = hex_of(c["group_id"]);
  auto nodes = tls::decode<RatchetTree>(hex_of(c["tree"])).value();

  {
    auto damaged = nodes;
    // Node 1 is the parent of leaves 0 and 1. Its key goes into the parent hash stored below it,
    // so that link no longer matches.
    std::get<ParentNode>(*damaged[1]).encryption_key[0] ^= 1;
    auto tree = PublicTree::from_wire(damaged).value();
    EXPECT_EQ(tree.verify_parent_hashes().error().kind, MlsError::Kind::InvalidTree);
  }
  {
    auto damaged = nodes;
    std::get<ParentNode>(*damaged[3]).parent_hash[0] ^= 1;
    auto tree = PublicTree::from_wire(damaged).value();
    EXPECT_FALSE(tree.verify_parent_hashes());
  }
  {
    auto damaged = nodes;
    std::get<LeafNode>(*damaged[4]).signature[0] ^= 1;
    auto tree = PublicTree::from_wire(damaged).value();
    EXPECT_FALSE(tree.verify_leaf_signatures(group_id));
  }
  {
    auto tree = PublicTree::from_wire(nodes).value();
    // The tree is untouched here: leaves made by an update or a commit sign the group id too, so
    // they fail under another one.
    auto other_group = group_id;
    other_group[0] ^= 1;
    EXPECT_FALSE(tree.verify_leaf_signatures(other_group));
  }
  {
    auto damaged = nodes;
    // Leaf 3 becomes a copy of leaf 2, which repeats its keys.
    damaged[6] = damaged[4];
    auto tree = PublicTree::from_wire(damaged).value();
    EXPECT_FALSE(tree.verify_unique_keys());
  }
}

TEST(RatchetTree, LifetimesOfKeyPackageLeaves) {
  LeafNode leaf;
  leaf.source = KeyPackageSource{Lifetime{10, 20}};
  const PublicTree tree(leaf);
  // Both ends of the lifetime count as valid: 10 and 20 pass, 9 and 21 do not.
  const struct {
    std::uint64_t now;
    bool valid;
  } cases[] = {{9, false}, {10, true}, {20, true}, {21, false}};
  for (const auto& c : cases) EXPECT_EQ(tree.verify_lifetimes(c.now).has_value(), c.valid) << c.now;
  leaf.source = UpdateSource{};
  EXPECT_TRUE(PublicTree(leaf).verify_lifetimes(0)) << "only KeyPackage leaves carry a lifetime";
}

TEST(RatchetTree, MalformedWireFormsAreRefused) {
  const auto nodes = tls::decode<RatchetTree>(hex_of(suite_one("vectors/mls/tree-validation.json").at(2)["tree"])).value();
  struct Case {
    const char* name;
    RatchetTree tree;
  };
  auto swapped = nodes;
  std::swap(swapped[0], swapped[1]);
  auto trailing_blank = nodes;
  // Eight leaves make 15 nodes. Two blanks bring that to 17, still odd, so the refusal is due to
  // the blank end and not to an even count.
  trailing_blank.push_back(std::nullopt);
  trailing_blank.push_back(std::nullopt);
  auto even = nodes;
  even.pop_back();
  auto misplaced_unmerged = nodes;
  // Node 1 covers leaves 0 and 1, so leaf 3 cannot be unmerged there.
  std::get<ParentNode>(*misplaced_unmerged[1]).unmerged_leaves.push_back(3);
  auto skipped_unmerged = nodes;
  // Leaf 0 does lie below node 3, but node 1 in between does not list it, and an unmerged leaf
  // must be listed by each filled parent on the way down.
  std::get<ParentNode>(*skipped_unmerged[3]).unmerged_leaves.push_back(0);
  const Case cases[] = {
      {"empty", {}},
      {"leaf and parent swapped", swapped},
      {"trailing blanks", trailing_blank},
      {"even node count", even},
      {"unmerged leaf outside the subtree", misplaced_unmerged},
      {"unmerged leaf missing below", skipped_unmerged},
  };
  for (const auto& [name, tree] : cases) {
    auto parsed = PublicTree::from_wire(tree);
    ASSERT_FALSE(parsed) << name;
    EXPECT_EQ(parsed.error().kind, MlsError::Kind::InvalidTree) << name;
  }
}

}  // namespace
}  // namespace qv::mls
