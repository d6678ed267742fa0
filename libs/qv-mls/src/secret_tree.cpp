/*
 * Derives message keys and nonces per leaf and generation from one encryption secret. A lookup
 * through next_key or key_for asks ratchet for the leaf's state; on first use that pulls the leaf
 * secret out of nodes_, splitting ancestors on the way, and turns it into two hash ratchets stored
 * in leaves_. advance then steps a ratchet by one generation. A parent secret or an old ratchet
 * secret is dropped once its successors exist, so the state runs forward and can't recreate keys
 * already passed. tls_write and tls_read carry this state, kept keys included, in the same field
 * order.
 */
#include "qv/mls/secret_tree.hpp"

#include "qv/crypto/expected.hpp"

namespace qv::mls {

SecretTree::SecretTree(const HashSecret& encryption_secret, std::uint32_t n_leaves, SecretTreeLimits limits)
    : n_leaves_(n_leaves), limits_(limits) {
  // With zero leaves no secret is stored, and ratchet then refuses any leaf index before a walk
  // could start.
  if (n_leaves_ > 0) nodes_.emplace(tree::root(n_leaves_), encryption_secret);
}

// Works once per leaf, because the secret is moved out of nodes_; ratchet calls it only when
// leaves_ has no entry yet. With 4 leaves and target node 4, the root 3 is split into 1 and 5,
// then 5 into 4 and 6. Node 4 is taken, while 1 and 6 stay for other leaves. A later walk to node
// 6 finds nothing stored at 3 or 5 and just steps through them.
std::expected<HashSecret, MlsError> SecretTree::take_leaf_secret(tree::LeafIndex leaf) {
  const auto target = tree::node_of_leaf(leaf);
  auto node = tree::root(n_leaves_);
  // Walk down from the nearest stored ancestor, replacing each secret by its two children.
  while (node != target) {
    auto stored = nodes_.find(node);
    if (stored != nodes_.end()) {
      const auto l = *tree::left(node);
      const auto r = *tree::right(node);
      QV_TRY(nodes_[l], expand_with_label<kHashSize>(stored->second.view(), as_bytes("tree"), as_bytes("left")));
      QV_TRY(nodes_[r], expand_with_label<kHashSize>(stored->second.view(), as_bytes("tree"), as_bytes("right")));
      // The parent goes only after both children are derived from it; left in place, it could
      // still yield the secrets of leaves already taken.
      nodes_.erase(node);
    }
    node = target < node ? *tree::left(node) : *tree::right(node);
  }
  auto secret = std::move(nodes_.at(target));
  nodes_.erase(target);
  return secret;
}

std::expected<SecretTree::Ratchet*, MlsError> SecretTree::ratchet(tree::LeafIndex leaf, RatchetType type) {
  // This check comes before the walk, which trusts that its target lies under the root.
  if (leaf >= n_leaves_) return std::unexpected(MlsError::of(MlsError::Kind::InvalidSender));
  auto found = leaves_.find(leaf);
  if (found == leaves_.end()) {
    QV_TRY(const auto secret, take_leaf_secret(leaf));
    LeafRatchets ratchets;
    // Both ratchets are made at once, whichever type was asked for, since the leaf secret is gone
    // from the tree after this call.
    QV_TRY(ratchets.handshake.secret, expand_with_label<kHashSize>(secret.view(), as_bytes("handshake"), {}));
    QV_TRY(ratchets.application.secret, expand_with_label<kHashSize>(secret.view(), as_bytes("application"), {}));
    found = leaves_.emplace(leaf, std::move(ratchets)).first;
  }
  return type == RatchetType::Handshake ? &found->second.handshake : &found->second.application;
}

std::expected<RatchetKey, MlsError> SecretTree::advance(Ratchet& ratchet) {
  const auto generation = ratchet.next_generation;
  RatchetKey out;
  out.generation = generation;
  // Key, nonce and next secret all come from the current secret, so that secret may be overwritten
  // only as the last of the three.
  QV_TRY(out.key, derive_tree_secret<kAeadKeySize>(ratchet.secret.view(), as_bytes("key"), generation));
  QV_TRY(const auto nonce, derive_tree_secret<kAeadNonceSize>(ratchet.secret.view(), as_bytes("nonce"), generation));
  out.nonce = nonce.expose();
  QV_TRY(ratchet.secret, derive_tree_secret<kHashSize>(ratchet.secret.view(), as_bytes("secret"), generation));
  // The last generation has no successor. next_generation stays at UINT32_MAX instead of wrapping
  // to 0, which would hand out used generation numbers again, and the flag marks the end.
  if (generation == UINT32_MAX) {
    ratchet.exhausted = true;
    ratchet.secret.wipe();
  } else {
    ratchet.next_generation = generation + 1;
  }
  return out;
}

// Drops kept keys below the window. With a tolerance of 5 and newest 12, generations 7 to 12 may
// stay and 6 and lower go. The early return avoids an unsigned underflow when newest is smaller
// than the tolerance.
void SecretTree::forget_old(Ratchet& ratchet, std::uint32_t newest) const {
  if (newest < limits_.out_of_order_tolerance) return;
  const auto oldest_kept = newest - limits_.out_of_order_tolerance;
  ratchet.kept.erase(ratchet.kept.begin(), ratchet.kept.lower_bound(oldest_kept));
}

// The key is not put into kept, so a later key_for for the same generation reports it as consumed.
std::expected<RatchetKey, MlsError> SecretTree::next_key(tree::LeafIndex leaf, RatchetType type) {
  QV_TRY(auto* r, ratchet(leaf, type));
  if (r->exhausted) return std::unexpected(MlsError::generation_too_far(UINT32_MAX, 0));
  return advance(*r);
}

std::expected<RatchetKey, MlsError> SecretTree::key_for(tree::LeafIndex leaf, RatchetType type,
                                                        std::uint32_t generation) {
  QV_TRY(auto* r, ratchet(leaf, type));
  // The result is a copy. The key stays in kept, and can be asked for again, until consume removes
  // it.
  if (auto kept = r->kept.find(generation); kept != r->kept.end()) return kept->second;
  if (r->exhausted || generation < r->next_generation) {
    // No underflow here: without the exhausted flag this branch needs generation <
    // next_generation, so next_generation is at least 1.
    const auto newest = r->exhausted ? UINT32_MAX : r->next_generation - 1;
    if (newest - generation > limits_.out_of_order_tolerance) {
      return std::unexpected(MlsError::generation_too_old(generation, limits_.out_of_order_tolerance));
    }
    return std::unexpected(MlsError::of(MlsError::Kind::GenerationConsumed));
  }
  // Bounds the derivations one request can cause, before any state changes. With next_generation
  // 10 and a limit of 1000, generation 1010 passes and 1011 is refused.
  if (generation - r->next_generation > limits_.maximum_forward_distance) {
    return std::unexpected(MlsError::generation_too_far(generation, limits_.maximum_forward_distance));
  }
  // Skipped generations stay for messages that arrive late; only the window is kept.
  const auto first_kept =
      generation > limits_.out_of_order_tolerance ? generation - limits_.out_of_order_tolerance : 0;
  // The exhausted test is what ends the loop for generation UINT32_MAX, where next_generation
  // stops growing. With a tolerance of 5, next_generation 3 and generation 12, the loop derives 3
  // to 12 and keeps 7 to 12.
  while (!r->exhausted && r->next_generation <= generation) {
    QV_TRY(auto key, advance(*r));
    if (key.generation >= first_kept) r->kept.emplace(key.generation, std::move(key));
  }
  forget_old(*r, generation);
  return r->kept.at(generation);
}

// Looks in leaves_ directly rather than through ratchet, so an unknown leaf is a no-op and does
// not cause its secrets to be derived.
void SecretTree::consume(tree::LeafIndex leaf, RatchetType type, std::uint32_t generation) {
  auto found = leaves_.find(leaf);
  if (found == leaves_.end()) return;
  auto& r = type == RatchetType::Handshake ? found->second.handshake : found->second.application;
  r.kept.erase(generation);
}

void SecretTree::write_ratchet(tls::Writer& w, const Ratchet& ratchet) {
  w.raw(ratchet.secret.view());
  w.u32(ratchet.next_generation);
  w.u8(ratchet.exhausted ? 1 : 0);
  // Keys and nonces have fixed sizes and go in without lengths; the length around the whole list
  // tells read_ratchet where it ends.
  w.nested([&](tls::Writer& kept) {
    for (const auto& [generation, key] : ratchet.kept) {
      kept.u32(generation);
      kept.raw(key.key.view());
      kept.raw(key.nonce);
    }
  });
}

std::expected<SecretTree::Ratchet, MlsError> SecretTree::read_ratchet(tls::Reader& r) {
  Ratchet out;
  QV_TRY(out.secret, r.secret<kHashSize>());
  QV_TRY(out.next_generation, r.u32());
  QV_TRY(const auto exhausted, r.u8());
  if (exhausted > 1) return std::unexpected(MlsError::decode("stato del ratchet"));
  out.exhausted = exhausted == 1;
  QV_TRY(const auto body, r.vector());
  tls::Reader kept(body);
  while (!kept.at_end()) {
    RatchetKey key;
    QV_TRY(key.generation, kept.u32());
    QV_TRY(key.key, kept.secret<kAeadKeySize>());
    QV_TRY(const auto nonce, kept.take(kAeadNonceSize));
    std::copy(nonce.begin(), nonce.end(), key.nonce.begin());
    const auto generation = key.generation;
    out.kept.emplace(generation, std::move(key));
  }
  return out;
}

void SecretTree::tls_write(tls::Writer& w) const {
  w.u32(n_leaves_);
  w.u32(limits_.out_of_order_tolerance);
  w.u32(limits_.maximum_forward_distance);
  w.nested([&](tls::Writer& nodes) {
    for (const auto& [x, secret] : nodes_) {
      nodes.u32(x);
      nodes.raw(secret.view());
    }
  });
  w.nested([&](tls::Writer& leaves) {
    for (const auto& [leaf, ratchets] : leaves_) {
      leaves.u32(leaf);
      write_ratchet(leaves, ratchets.handshake);
      write_ratchet(leaves, ratchets.application);
    }
  });
}

std::expected<SecretTree, MlsError> SecretTree::tls_read(tls::Reader& r) {
  QV_TRY(const auto n_leaves, r.u32());
  SecretTreeLimits limits;
  QV_TRY(limits.out_of_order_tolerance, r.u32());
  QV_TRY(limits.maximum_forward_distance, r.u32());
  SecretTree out(HashSecret{}, n_leaves, limits);
  // The constructor has put its secret argument at the root. Left there, it would be found first
  // by take_leaf_secret and its children would overwrite the loaded nodes.
  out.nodes_.clear();
  QV_TRY(const auto nodes_body, r.vector());
  tls::Reader nodes(nodes_body);
  while (!nodes.at_end()) {
    QV_TRY(const auto x, nodes.u32());
    if (x >= tree::node_width(n_leaves)) return std::unexpected(MlsError::decode("nodo del secret tree"));
    QV_TRY(out.nodes_[x], nodes.secret<kHashSize>());
  }
  QV_TRY(const auto leaves_body, r.vector());
  tls::Reader leaves(leaves_body);
  while (!leaves.at_end()) {
    QV_TRY(const auto leaf, leaves.u32());
    if (leaf >= n_leaves) return std::unexpected(MlsError::decode("foglia del secret tree"));
    LeafRatchets ratchets;
    QV_TRY(ratchets.handshake, read_ratchet(leaves));
    QV_TRY(ratchets.application, read_ratchet(leaves));
    out.leaves_[leaf] = std::move(ratchets);
  }
  return out;
}

}  // namespace qv::mls
