/*
 * Refreshes the keys on a committer's path to the root and shares them with the other members. The
 * sender runs prepare_update_path, which puts new keys into the tree, then encrypt_update_path,
 * which seals each path secret to the members under the other child. A receiver runs
 * merge_update_path first, to check the path and store its public keys, then decrypt_update_path,
 * which opens one ciphertext and lets absorb_path_secret derive the rest and compare it with the
 * merged tree. Both sides end with the same commit secret.
 */
#include "qv/mls/treekem.hpp"

#include <algorithm>

#include "qv/crypto/curve25519.hpp"
#include "qv/crypto/hpke.hpp"
#include "qv/mls/encrypt_with_label.hpp"
#include "qv/mls/signing.hpp"

namespace qv::mls {
namespace {

constexpr std::string_view kUpdatePathLabel = "UpdatePathNode";

MlsError invalid_commit(std::string what) { return MlsError::invalid(MlsError::Kind::InvalidCommit, std::move(what)); }

// Sets the parent hash of each node of the filtered path from the root down and returns the
// one the sender's leaf must carry.
std::expected<Bytes, MlsError> chain_parent_hashes(PublicTree& tree, tree::LeafIndex sender,
                                                   std::span<const tree::NodeIndex> path) {
  // Starts empty, so the topmost node of the path carries an empty parent hash.
  Bytes above;
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    // The node must already be filled; both callers set the public keys along the whole path
    // first.
    auto node = *tree.parent_node(*it);
    node.parent_hash = above;
    // Stored before its own digest is taken, so that the digest covers the hash of the node above
    // and the leaf ends up bound to the whole path.
    tree.set_parent(*it, std::move(node));
    QV_TRY(const auto digest, tree.parent_hash(*it, tree.copath_child(*it, sender)));
    above.assign(digest.begin(), digest.end());
  }
  return above;
}

}  // namespace

// Every private key held must belong to a filled node and produce the public key the tree shows
// there.
std::expected<void, MlsError> PrivateTree::check_against(const PublicTree& tree) const {
  for (const auto& [x, key] : keys) {
    if (x >= tree.node_count() || !tree.node(x)) {
      return std::unexpected(MlsError::invalid(MlsError::Kind::InvalidTree, fmt::format("chiave privata del nodo vuoto {}", x)));
    }
    SecretKey32 secret;
    // The stored key has a variable length, so this must hold before it is copied into the fixed
    // array.
    if (key.size() != secret.size()) return std::unexpected(MlsError::invalid(MlsError::Kind::InvalidTree, "chiave privata corta"));
    std::copy(key.begin(), key.end(), secret.data());
    const auto expected = crypto::x25519_public(secret);
    if (!std::ranges::equal(expected, tree.encryption_key(x))) {
      return std::unexpected(MlsError::invalid(MlsError::Kind::InvalidTree, fmt::format("chiave privata del nodo {} non corrisponde", x)));
    }
  }
  return {};
}

// Removes keys of nodes that are out of range, blank or no longer above the own leaf. It doesn't
// compare key values; check_against does.
void PrivateTree::forget_stale(const PublicTree& tree) {
  std::erase_if(keys, [&](const auto& entry) {
    const auto x = entry.first;
    return x >= tree.node_count() || !tree.node(x) || !in_subtree(x, own_leaf);
  });
}

std::expected<NodeKeyPair, MlsError> node_key_pair(const HashSecret& path_secret) {
  QV_TRY(const auto node_secret, derive_secret(path_secret.view(), as_bytes("node")));
  auto pair = crypto::hpke::derive_key_pair(node_secret.view());
  if (!pair) return std::unexpected(MlsError::from(pair.error()));
  return NodeKeyPair{std::move(pair->public_key), std::move(pair->private_key)};
}

// Uses another label than node_key_pair, so a node's key pair reveals neither its path secret nor
// those further up. The chain runs one way, towards the root.
std::expected<HashSecret, MlsError> next_path_secret(const HashSecret& path_secret) {
  return derive_secret(path_secret.view(), as_bytes("path"));
}

std::expected<PreparedPath, MlsError> prepare_update_path(PublicTree& tree, tree::LeafIndex sender,
                                                          LeafNode leaf_node, const SecretKey32& signature_key,
                                                          ByteView group_id, RandomSource& random) {
  PreparedPath out;
  out.filtered_path = tree.filtered_direct_path(sender);
  out.keys.own_leaf = sender;
  // From here on the tree is edited in place, so after an error the caller must not go on using
  // it. merge_update_path, by contrast, works on a copy.
  tree.blank_direct_path(sender);
  HashSecret secret;
  random.fill(secret.mut());
  // For a path of two nodes the random secret s0 serves the first, s1 derived from s0 the second,
  // and s2 derived from s1 becomes the commit secret. path_secrets[i] thus belongs to
  // filtered_path[i]. With an empty path the random secret itself is the commit secret.
  for (const auto x : out.filtered_path) {
    QV_TRY(auto pair, node_key_pair(secret));
    tree.set_parent(x, ParentNode{std::move(pair.public_key), {}, {}});
    out.keys.keys[x] = std::move(pair.private_key);
    // Derived before secret is moved into the list, as the move gives it away.
    QV_TRY(auto next, next_path_secret(secret));
    out.path_secrets.push_back(std::move(secret));
    secret = std::move(next);
  }
  out.commit_secret = std::move(secret);
  // Needs all the new public keys in the tree, and must come before signing because the leaf
  // carries the result in its source.
  QV_TRY(auto leaf_parent_hash, chain_parent_hashes(tree, sender, out.filtered_path));
  // The leaf's pair is drawn afresh, not derived from a path secret, so no one who receives a path
  // secret learns it.
  auto leaf_pair = crypto::hpke::generate_key_pair(random);
  if (!leaf_pair) return std::unexpected(MlsError::from(leaf_pair.error()));
  leaf_node.encryption_key = std::move(leaf_pair->public_key);
  leaf_node.source = CommitSource{std::move(leaf_parent_hash)};
  // Encryption key and source are both signed, so nothing in the leaf may change after this.
  QV_TRY_VOID(sign_leaf_node(leaf_node, signature_key, LeafPosition{group_id, sender}));
  out.keys.keys[tree::node_of_leaf(sender)] = std::move(leaf_pair->private_key);
  tree.set_leaf(sender, leaf_node);
  out.leaf_node = std::move(leaf_node);
  return out;
}

std::expected<UpdatePath, MlsError> encrypt_update_path(const PublicTree& tree, const PreparedPath& prepared,
                                                        ByteView group_context,
                                                        std::span<const tree::LeafIndex> new_leaves,
                                                        RandomSource& random, JobRunner& jobs) {
  // Each seal's randomness is drawn here, in path order, so that the seals give the same bytes
  // in whatever order and on whatever threads they run.
  struct Seal {
    std::size_t path_index;
    tree::NodeIndex recipient;
    SecretKey32 seed;
    // Starts out holding a value, so after the first run an error here means that deriving this
    // pair failed.
    std::expected<HpkeCiphertext, MlsError> sealed{};
  };
  UpdatePath out{prepared.leaf_node, {}};
  std::vector<Seal> seals;
  const auto sender = prepared.keys.own_leaf;
  for (std::size_t i = 0; i < prepared.filtered_path.size(); ++i) {
    const auto x = prepared.filtered_path[i];
    const auto key = tree.encryption_key(x);
    out.nodes.push_back(UpdatePathNode{Bytes(key.begin(), key.end()), {}});
    // The receiver calls resolution with the same kind of arguments and matches ciphertexts to
    // recipients by position, so both sides must pass the same new_leaves.
    for (const auto r : tree.resolution(tree.copath_child(x, sender), new_leaves)) {
      Seal seal{i, r, {}};
      random.fill(seal.seed.mut());
      seals.push_back(std::move(seal));
    }
  }
  // The ephemeral pairs first, all of them, so that their public keys share one inversion.
  crypto::hpke::KeyPairBatch batch(seals.size());
  // A job touches only seal k and slot k, so jobs share no writes. An error is parked in the seal,
  // since a job can't return from the outer function.
  jobs.run(seals.size(), [&](std::size_t k) {
    auto& seal = seals[k];
    if (auto derived = batch.derive(k, seal.seed.view()); !derived) seal.sealed = std::unexpected(MlsError::from(derived.error()));
  });
  // Failures must be caught before the batch is finished and its pairs are used.
  for (auto& seal : seals) {
    if (!seal.sealed) return std::unexpected(std::move(seal.sealed.error()));
  }
  const auto ephemerals = batch.finish();
  jobs.run(seals.size(), [&](std::size_t k) {
    auto& seal = seals[k];
    seal.sealed = encrypt_with_label(tree.encryption_key(seal.recipient), as_bytes(kUpdatePathLabel), group_context,
                                     prepared.path_secrets[seal.path_index].view(), ephemerals[k]);
  });
  // Gathered in the order the seals were created, not the order the jobs ended, which keeps
  // ciphertexts lined up with the resolution.
  for (auto& seal : seals) {
    if (!seal.sealed) return std::unexpected(std::move(seal.sealed.error()));
    out.nodes[seal.path_index].encrypted_path_secret.push_back(std::move(*seal.sealed));
  }
  return out;
}

// All checks and changes happen on a copy that replaces the tree at the end, so a rejected path
// leaves the tree as it was.
std::expected<void, MlsError> merge_update_path(PublicTree& tree, tree::LeafIndex sender, const UpdatePath& path,
                                                ByteView group_id) {
  if (!tree.leaf(sender)) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  const auto filtered = tree.filtered_direct_path(sender);
  // Equal lengths make path.nodes[i] the entry for filtered[i] in the loop below.
  if (filtered.size() != path.nodes.size()) {
    return std::unexpected(invalid_commit(fmt::format("UpdatePath di {} nodi per un cammino di {}", path.nodes.size(), filtered.size())));
  }
  const auto* commit = std::get_if<CommitSource>(&path.leaf_node.source);
  if (!commit) return std::unexpected(invalid_commit("foglia dell'UpdatePath non da commit"));
  QV_TRY_VOID(verify_leaf_node(path.leaf_node, LeafPosition{group_id, sender}));
  auto merged = tree;
  merged.blank_direct_path(sender);
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    merged.set_parent(filtered[i], ParentNode{path.nodes[i].encryption_key, {}, {}});
  }
  QV_TRY(const auto leaf_parent_hash, chain_parent_hashes(merged, sender, filtered));
  // The hash is recomputed from the received public keys. As the leaf's signature covers its
  // parent hash, a match ties every key on the path to the sender's signature.
  if (leaf_parent_hash != commit->parent_hash) return std::unexpected(invalid_commit("parent hash della foglia"));
  merged.set_leaf(sender, path.leaf_node);
  tree = std::move(merged);
  return {};
}

// Walks from the given node to the top of the filtered path and returns the secret one step beyond
// it, the commit secret. The tree must already hold the new public keys, as they are what each
// derived pair is compared with.
std::expected<HashSecret, MlsError> absorb_path_secret(const PublicTree& tree, PrivateTree& keys,
                                                       tree::LeafIndex sender, tree::NodeIndex node,
                                                       HashSecret path_secret) {
  const auto filtered = tree.filtered_direct_path(sender);
  auto at = std::find(filtered.begin(), filtered.end(), node);
  if (at == filtered.end()) return std::unexpected(invalid_commit(fmt::format("nodo {} fuori dal cammino", node)));
  std::map<tree::NodeIndex, SecretBytes> derived;
  for (; at != filtered.end(); ++at) {
    QV_TRY(auto pair, node_key_pair(path_secret));
    if (!std::ranges::equal(pair.public_key, tree.encryption_key(*at))) {
      return std::unexpected(invalid_commit(fmt::format("chiave pubblica del nodo {} non derivata dal segreto", *at)));
    }
    derived[*at] = std::move(pair.private_key);
    QV_TRY(path_secret, next_path_secret(path_secret));
  }
  // Private keys are stored only after every node has matched, so a failure leaves the earlier
  // keys untouched.
  for (auto& [x, key] : derived) keys.keys[x] = std::move(key);
  return path_secret;
}

std::expected<DecryptedPath, MlsError> decrypt_update_path(const PublicTree& tree, PrivateTree& keys,
                                                           tree::LeafIndex sender, const UpdatePath& path,
                                                           ByteView group_context,
                                                           std::span<const tree::LeafIndex> new_leaves) {
  const auto filtered = tree.filtered_direct_path(sender);
  if (filtered.size() != path.nodes.size()) return std::unexpected(invalid_commit("UpdatePath della lunghezza sbagliata"));
  for (std::size_t i = 0; i < filtered.size(); ++i) {
    const auto copath = tree.copath_child(filtered[i], sender);
    // The own leaf lies under one copath child. With 4 leaves and sender leaf 0, leaf 2 isn't
    // under node 2, beside node 1's path child, but is under node 5, so the entry for node 3 is
    // the one to open.
    if (!in_subtree(copath, keys.own_leaf)) continue;
    const auto resolution = tree.resolution(copath, new_leaves);
    const auto& ciphertexts = path.nodes[i].encrypted_path_secret;
    if (ciphertexts.size() != resolution.size()) {
      return std::unexpected(invalid_commit(fmt::format("{} cifrati per {} destinatari", ciphertexts.size(), resolution.size())));
    }
    for (std::size_t k = 0; k < resolution.size(); ++k) {
      const auto key = keys.keys.find(resolution[k]);
      // The resolution lists the nodes the secret was sealed to; the first one with a private key
      // at hand decides which ciphertext is opened.
      if (key == keys.keys.end()) continue;
      QV_TRY(auto plain, decrypt_with_label(key->second, as_bytes(kUpdatePathLabel), group_context, ciphertexts[k]));
      auto secret = hash_secret_of(plain);
      // Wiped before the length check, so the early return doesn't leave the plaintext behind.
      secure_wipe(plain.data(), plain.size());
      if (!secret) return std::unexpected(invalid_commit("path secret della lunghezza sbagliata"));
      DecryptedPath out{filtered[i], std::move(*secret), {}};
      // The secret is passed by value, so out keeps the path secret while the callee steps its own
      // copy forward.
      QV_TRY(out.commit_secret, absorb_path_secret(tree, keys, sender, filtered[i], out.path_secret));
      return out;
    }
    return std::unexpected(invalid_commit("nessuna chiave per il path secret"));
  }
  // Reached, for example, when the own leaf is the sender, which is under none of its copath
  // nodes.
  return std::unexpected(invalid_commit("membro fuori dal cammino del commit"));
}

}  // namespace qv::mls
