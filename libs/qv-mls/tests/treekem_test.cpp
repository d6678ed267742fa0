/*
 * Checks TreeKEM update paths in both directions: paths from the MLS vectors must decrypt to the
 * listed secrets, and newly created paths must reach the other members. load() turns a vector into
 * a public tree plus each member's private keys. A receiver first merges the path into a copy of
 * the tree, then builds the group context from the merged tree, and only then decrypts. The last
 * test damages a path, the group id or the context and expects a refusal.
 */
#include <ranges>

#include <gtest/gtest.h>

#include "qv/crypto/hex.hpp"
#include "qv/mls/ratchet_tree.hpp"
#include "qv/mls/tls.hpp"
#include "qv/mls/treekem.hpp"
#include "qv/test/vectors.hpp"
#include "vector_values.hpp"

namespace qv::mls {
namespace {

using test_values::hex_of;
using test_values::secret_of;

struct Case {
  nlohmann::json json;
  PublicTree tree;
  std::map<tree::LeafIndex, PrivateTree> members;
  std::map<tree::LeafIndex, SecretKey32> signature_keys;

  // Takes the tree after the path was applied, because the context holds its tree hash. With the
  // hash of the old tree, the context would differ from the committer's and the path secrets would
  // not open.
  Bytes context_for(const PublicTree& after) const {
    GroupContext context;
    context.group_id = hex_of(json["group_id"]);
    context.epoch = json["epoch"].get<std::uint64_t>();
    const auto digest = after.tree_hash();
    context.tree_hash.assign(digest.begin(), digest.end());
    context.confirmed_transcript_hash = hex_of(json["confirmed_transcript_hash"]);
    return tls::encode(context).value();
  }
};

Case load(const nlohmann::json& c) {
  auto tree = PublicTree::from_wire(tls::decode<RatchetTree>(hex_of(c["ratchet_tree"])).value()).value();
  // The tree is moved into out here, so the checks below must use out.tree.
  Case out{c, std::move(tree), {}, {}};
  for (const auto& leaf : c["leaves_private"]) {
    const auto index = leaf["index"].get<tree::LeafIndex>();
    PrivateTree keys{index, {}};
    const auto leaf_key = hex_of(leaf["encryption_priv"]);
    keys.keys[tree::node_of_leaf(index)] = SecretBytes(leaf_key.begin(), leaf_key.end());
    for (const auto& p : leaf["path_secrets"]) {
      // The vectors give a path secret for a parent node, not its private key, so the key pair is
      // derived from it. The leaf key above is given directly.
      keys.keys[p["node"].get<tree::NodeIndex>()] = node_key_pair(secret_of(p["path_secret"])).value().private_key;
    }
    // Confirms that the loaded private keys fit the public tree, so a later failure points to the
    // path and not to the setup.
    EXPECT_TRUE(keys.check_against(out.tree)) << "leaf " << index;
    out.members.emplace(index, std::move(keys));
    out.signature_keys.emplace(index, secret_of(leaf["signature_priv"]));
  }
  return out;
}

std::vector<nlohmann::json> suite_one() {
  std::vector<nlohmann::json> out;
  for (const auto& c : test::read_json("vectors/mls/treekem.json")) {
    if (c["cipher_suite"].get<int>() == 1) out.push_back(c);
  }
  return out;
}

TEST(TreeKem, ReceivedPathsDecryptToTheVectorSecrets) {
  for (const auto& json : suite_one()) {
    auto c = load(json);
    const auto group_id = hex_of(json["group_id"]);
    for (const auto& u : json["update_paths"]) {
      const auto sender = u["sender"].get<tree::LeafIndex>();
      const auto path = tls::decode<UpdatePath>(hex_of(u["update_path"])).value();
      // Works on a copy, since the update paths of a vector all start from the same tree and must
      // not build on each other.
      auto merged = c.tree;
      ASSERT_TRUE(merge_update_path(merged, sender, path, group_id));
      EXPECT_EQ(to_hex(merged.tree_hash()), u["tree_hash_after"].get<std::string>());
      const auto context = c.context_for(merged);
      // The keys are copied on purpose: decryption updates them to fit the merged tree, which the
      // last check in the loop confirms, while the next path needs the old ones.
      for (auto keys : c.members | std::views::values) {
        if (keys.own_leaf == sender) continue;
        auto decrypted = decrypt_update_path(merged, keys, sender, path, context, {});
        ASSERT_TRUE(decrypted) << decrypted.error().text();
        // The list of path secrets is indexed by the receiver's leaf, as each member learns the
        // secret at the point where its own path meets the sender's. The commit secret is the same
        // for all receivers.
        EXPECT_EQ(to_hex(decrypted->path_secret.view()), u["path_secrets"][keys.own_leaf].get<std::string>());
        EXPECT_EQ(to_hex(decrypted->commit_secret.view()), u["commit_secret"].get<std::string>());
        EXPECT_TRUE(keys.check_against(merged));
      }
    }
  }
}

TEST(TreeKem, CreatedPathsReachEveryMember) {
  // A fixed seed makes the created paths repeat from run to run.
  SeededRandom random(7);
  for (const auto& json : suite_one()) {
    auto c = load(json);
    const auto group_id = hex_of(json["group_id"]);
    for (const auto& u : json["update_paths"]) {
      const auto sender = u["sender"].get<tree::LeafIndex>();
      auto committer_tree = c.tree;
      // Changes committer_tree to hold the new keys and leaf, so the context has to be built after
      // this call. The leaf passed in comes from the untouched c.tree.
      auto prepared = prepare_update_path(committer_tree, sender, *c.tree.leaf(sender), c.signature_keys.at(sender),
                                          group_id, random);
      ASSERT_TRUE(prepared) << prepared.error().text();
      EXPECT_TRUE(committer_tree.verify_parent_hashes());
      const auto context = c.context_for(committer_tree);
      auto path = encrypt_update_path(committer_tree, *prepared, context, {}, random);
      ASSERT_TRUE(path) << path.error().text();
      for (auto keys : c.members | std::views::values) {
        if (keys.own_leaf == sender) continue;
        auto receiver_tree = c.tree;
        ASSERT_TRUE(merge_update_path(receiver_tree, sender, *path, group_id));
        // Merging the public path must give the receiver exactly the tree the committer holds, or
        // their contexts would differ.
        EXPECT_EQ(receiver_tree, committer_tree);
        auto decrypted = decrypt_update_path(receiver_tree, keys, sender, *path, context, {});
        ASSERT_TRUE(decrypted) << decrypted.error().text();
        EXPECT_EQ(decrypted->commit_secret, prepared->commit_secret);
      }
    }
  }
}

// A receiver must refuse a path whose keys or leaf the committer did not sign into it.
TEST(TreeKem, TamperedPathsAreRefused) {
  const auto json = suite_one().at(1);
  auto c = load(json);
  const auto group_id = hex_of(json["group_id"]);
  const auto& u = json["update_paths"][0];
  const auto sender = u["sender"].get<tree::LeafIndex>();
  const auto path = tls::decode<UpdatePath>(hex_of(u["update_path"])).value();
  // Two of the changes below use the last node of the path, which must exist.
  ASSERT_FALSE(path.nodes.empty());

  struct Tamper {
    const char* name;
    void (*apply)(UpdatePath&);
  };
  const Tamper tampers[] = {
      {"node key", [](UpdatePath& p) { p.nodes.back().encryption_key[0] ^= 1; }},
      {"leaf signature", [](UpdatePath& p) { p.leaf_node.signature[0] ^= 1; }},
      {"node dropped", [](UpdatePath& p) { p.nodes.pop_back(); }},
  };
  for (const auto& t : tampers) {
    auto damaged = path;
    t.apply(damaged);
    auto merged = c.tree;
    EXPECT_FALSE(merge_update_path(merged, sender, damaged, group_id)) << t.name;
    // A refused path must leave the tree as it was, so the caller can go on using it.
    EXPECT_EQ(merged, c.tree) << t.name;
  }
  {
    // The path is unchanged here. The leaf signature also covers the group id, so it does not hold
    // in another group.
    auto merged = c.tree;
    auto other_group = group_id;
    other_group[0] ^= 1;
    EXPECT_FALSE(merge_update_path(merged, sender, path, other_group));
  }
  // A context other than the committer's does not open the path secrets.
  auto merged = c.tree;
  ASSERT_TRUE(merge_update_path(merged, sender, path, group_id));
  auto context = c.context_for(merged);
  context.back() ^= 1;
  for (auto keys : c.members | std::views::values) {
    if (keys.own_leaf == sender) continue;
    EXPECT_FALSE(decrypt_update_path(merged, keys, sender, path, context, {}));
    // One receiver other than the sender is enough for this check.
    break;
  }
}

}  // namespace
}  // namespace qv::mls
