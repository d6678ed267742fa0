/*
 * Checks the index arithmetic of the ratchet tree, where leaves have even node numbers and parents
 * odd ones, against the MLS vectors and one tree worked out by hand.
 */
#include <gtest/gtest.h>

#include "qv/mls/tree_math.hpp"
#include "qv/test/vectors.hpp"

namespace qv::mls {
namespace {

// A null in the vectors means there is no such node, as for the children of a leaf or the parent
// of the root.
std::optional<std::uint32_t> optional_index(const nlohmann::json& value) {
  if (value.is_null()) return std::nullopt;
  return value.get<std::uint32_t>();
}

TEST(TreeMath, MatchesEveryVector) {
  for (const auto& c : test::read_json("vectors/mls/tree-math.json")) {
    const auto n = c["n_leaves"].get<std::uint32_t>();
    const auto width = c["n_nodes"].get<std::uint32_t>();
    EXPECT_EQ(tree::node_width(n), width);
    EXPECT_EQ(tree::root(n), c["root"].get<std::uint32_t>());
    // Stops before the loop indexes the arrays by node number.
    ASSERT_EQ(c["left"].size(), width);
    for (std::uint32_t i = 0; i < width; ++i) {
      EXPECT_EQ(tree::left(i), optional_index(c["left"][i])) << n << " " << i;
      EXPECT_EQ(tree::right(i), optional_index(c["right"][i])) << n << " " << i;
      EXPECT_EQ(tree::parent(i, n), optional_index(c["parent"][i])) << n << " " << i;
      EXPECT_EQ(tree::sibling(i, n), optional_index(c["sibling"][i])) << n << " " << i;
    }
  }
}

TEST(TreeMath, PathsOfAnEightLeafTree) {
  // Leaf 2 (node 4): parents 5, 3, 7; siblings 6, 1, 11.
  EXPECT_EQ(tree::direct_path(4, 8), (std::vector<tree::NodeIndex>{5, 3, 7}));
  // Each entry is the sibling of a step on the way up: 6 for node 4, 1 for node 5, 11 for node 3.
  // The root has no sibling, so it adds none.
  EXPECT_EQ(tree::copath(4, 8), (std::vector<tree::NodeIndex>{6, 1, 11}));
  EXPECT_TRUE(tree::direct_path(7, 8).empty());
  EXPECT_TRUE(tree::copath(7, 8).empty());
  EXPECT_TRUE(tree::direct_path(0, 1).empty());
  // Outside the tree there is no parent.
  EXPECT_FALSE(tree::parent(15, 8));
}

}  // namespace
}  // namespace qv::mls
