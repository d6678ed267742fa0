/*
 * Checks by recomputation that a leaf is in a log, and that a newer log extends an older one.
 * Inclusion climbs from the leaf to a single root. Consistency uses Rebuild to derive both the old
 * and the new root from one path, then compares each with the one given. Both checks demand a path
 * of exactly the needed length.
 */
#include "fiducia/kt_merkle.hpp"

#include <bit>
#include <optional>
#include <span>
#include <utility>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::protocol {
namespace {


// For n >= 2; a doubling loop would overflow past 2^63 and never end.
std::uint64_t largest_power_of_two_below(std::uint64_t n) { return std::bit_floor(n - 1); }

// Rebuilds the old and new roots, consuming the path from the front, deepest first.
class Rebuild {
 public:
  Rebuild(std::span<const Digest32> path, const Digest32& old_root) : path_(path), old_root_(old_root) {}

  // Needs 0 < m <= n; first stays true while the subtree still begins at the log's first leaf. For
  // m = 3, n = 4 the split is k = 2, then run(1, 2, false) splits at 1: the path gives leaf 2,
  // leaf 3, then the node over leaves 0 and 1, which goes on the left of both roots.
  std::optional<std::pair<Digest32, Digest32>> run(std::uint64_t m, std::uint64_t n, bool first) {
    if (m == n) {
      // This subtree is the whole old tree, whose root the caller already holds, so the path does
      // not carry it. For m = 2, n = 4 the path is therefore one hash.
      if (first) return std::pair{old_root_, old_root_};
      auto h = next();
      if (!h) return std::nullopt;
      return std::pair{*h, *h};
    }
    const std::uint64_t k = largest_power_of_two_below(n);
    if (m > k) {
      auto inner = run(m - k, n - k, false);
      if (!inner) return std::nullopt;
      auto p = next();
      if (!p) return std::nullopt;
      return std::pair{kt_node_hash(*p, inner->first), kt_node_hash(*p, inner->second)};
    }
    auto inner = run(m, k, first);
    if (!inner) return std::nullopt;
    auto p = next();
    if (!p) return std::nullopt;
    // Here the right-hand sibling holds only leaves added after the old log, so it enters the new
    // root alone.
    return std::pair{inner->first, kt_node_hash(inner->second, *p)};
  }

  bool exhausted() const { return used_ == path_.size(); }

 private:
  std::optional<Digest32> next() {
    if (used_ == path_.size()) return std::nullopt;
    return path_[used_++];
  }

  std::span<const Digest32> path_;
  const Digest32& old_root_;
  std::size_t used_ = 0;
};

}  // namespace

Digest32 kt_node_hash(const Digest32& left, const Digest32& right) {
  ByteWriter input;
  input.u8(0x01).bytes(left).bytes(right);
  return crypto::sha256(input.view());
}

std::expected<void, ProtocolError> verify_inclusion_of_leaf(const InclusionProof& proof, const Digest32& leaf,
                                                            const Digest32& root) {
  if (proof.index >= proof.tree_size) return kt_fail("indice fuori dal log");
  std::uint64_t fn = proof.index;
  std::uint64_t sn = proof.tree_size - 1;
  Digest32 r = leaf;
  for (const auto& p : proof.path) {
    if (sn == 0) return kt_fail("cammino troppo lungo");
    if (fn % 2 == 1 || fn == sn) {
      r = kt_node_hash(p, r);
      // A last node without a right sibling rises unpaired, so these levels use no hash. With
      // index 2 of 3, fn = sn = 2: the one hash goes on the left, and both reach 0.
      while (fn % 2 == 0 && fn != 0) {
        fn >>= 1;
        sn >>= 1;
      }
    } else {
      r = kt_node_hash(r, p);
    }
    fn >>= 1;
    sn >>= 1;
  }
  if (sn != 0) return kt_fail("cammino troppo corto");
  if (!equal_ct(r, root)) return kt_fail("radice non corrispondente");
  return {};
}

std::expected<void, ProtocolError> verify_consistency_proof(const ConsistencyProof& proof,
                                                            std::uint64_t old_size_asked, const Digest32& old_root,
                                                            const Digest32& new_root) {
  const std::uint64_t m = proof.old_size;
  const std::uint64_t n = proof.new_size;
  if (m != old_size_asked) return kt_fail("la prova non riguarda la dimensione richiesta");
  if (n < m) return kt_fail("dimensioni incoerenti");
  if (m == n) {
    if (!proof.path.empty()) return kt_fail("cammino inatteso");
    if (!equal_ct(old_root, new_root)) return kt_fail("radice cambiata a parita di dimensione");
    return {};
  }
  // Every log extends an empty one, so there is nothing for a path to prove.
  if (m == 0) {
    if (!proof.path.empty()) return kt_fail("cammino inatteso");
    return {};
  }
  Rebuild rebuild(proof.path, old_root);
  auto roots = rebuild.run(m, n, true);
  if (!roots) return kt_fail("cammino troppo corto");
  // A leftover hash took no part in either root, so the proof is refused.
  if (!rebuild.exhausted()) return kt_fail("cammino troppo lungo");
  const bool old_ok = equal_ct(roots->first, old_root);
  const bool new_ok = equal_ct(roots->second, new_root);
  if (!old_ok) return kt_fail("la radice precedente non si ricostruisce: il log e stato riscritto");
  if (!new_ok) return kt_fail("radice attuale non corrispondente");
  return {};
}

}  // namespace qv::protocol
