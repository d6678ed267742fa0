#pragma once
// TreeKEM: path secrets along a member's filtered direct path, the UpdatePath that carries
// them to the rest of the group, and the private keys a member holds for the tree.

#include <cstdint>
#include <expected>
#include <map>
#include <span>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/random.hpp"
#include "qv/crypto/secret.hpp"
#include "qv/mls/crypto.hpp"
#include "qv/mls/error.hpp"
#include "qv/mls/group.hpp"
#include "qv/mls/job_runner.hpp"
#include "qv/mls/ratchet_tree.hpp"

namespace qv::mls {

// The HPKE private keys a member holds, by node index, its own leaf among them.
struct PrivateTree {
  tree::LeafIndex own_leaf = 0;
  std::map<tree::NodeIndex, SecretBytes> keys;

  // Every key matches the public key of a non-blank node.
  [[nodiscard]] std::expected<void, MlsError> check_against(const PublicTree& tree) const;
  // Keeps only the keys of nodes on the own leaf's direct path that are still set.
  void forget_stale(const PublicTree& tree);
};

struct NodeKeyPair {
  Bytes public_key;
  SecretBytes private_key;
};

[[nodiscard]] std::expected<NodeKeyPair, MlsError> node_key_pair(const HashSecret& path_secret);
[[nodiscard]] std::expected<HashSecret, MlsError> next_path_secret(const HashSecret& path_secret);

// What a committer has set in its own tree before the UpdatePath can be encrypted: the
// encryption needs the group context, whose tree hash covers these changes.
struct PreparedPath {
  LeafNode leaf_node;
  std::vector<tree::NodeIndex> filtered_path;
  std::vector<HashSecret> path_secrets;
  HashSecret commit_secret;
  PrivateTree keys;
};

// Blanks the sender's direct path, sets fresh keys and parent hashes along its filtered
// direct path and a new, signed leaf built from `leaf_node`.
[[nodiscard]] std::expected<PreparedPath, MlsError> prepare_update_path(PublicTree& tree, tree::LeafIndex sender,
                                                          LeafNode leaf_node, const SecretKey32& signature_key,
                                                          ByteView group_id, RandomSource& random = system_random());
// Encrypts each path secret to the resolution of its copath child, new members left out. The
// seals run on `jobs`; the bytes are those of a run one seal after another.
[[nodiscard]] std::expected<UpdatePath, MlsError> encrypt_update_path(const PublicTree& tree, const PreparedPath& prepared,
                                                        ByteView group_context,
                                                        std::span<const tree::LeafIndex> new_leaves,
                                                        RandomSource& random = system_random(),
                                                        JobRunner& jobs = sequential_jobs());

// Merges a received UpdatePath: the sender's leaf, the keys along its filtered direct path
// and the parent hashes, which must match the one the new leaf signed.
[[nodiscard]] std::expected<void, MlsError> merge_update_path(PublicTree& tree, tree::LeafIndex sender, const UpdatePath& path,
                                                ByteView group_id);

struct DecryptedPath {
  // The path secret this member decrypted and the node it belongs to.
  tree::NodeIndex node = 0;
  HashSecret path_secret;
  HashSecret commit_secret;
};

// Against the tree after the merge; the new keys land in `keys`.
[[nodiscard]] std::expected<DecryptedPath, MlsError> decrypt_update_path(const PublicTree& tree, PrivateTree& keys,
                                                           tree::LeafIndex sender, const UpdatePath& path,
                                                           ByteView group_context,
                                                           std::span<const tree::LeafIndex> new_leaves);

// From a path secret at `node` (a joiner's, from its Welcome), the keys of that node and of
// the nodes above it on the committer's filtered direct path, and the commit secret.
[[nodiscard]] std::expected<HashSecret, MlsError> absorb_path_secret(const PublicTree& tree, PrivateTree& keys,
                                                       tree::LeafIndex sender, tree::NodeIndex node,
                                                       HashSecret path_secret);

}  // namespace qv::mls
