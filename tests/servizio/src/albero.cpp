/*
 * Keeps a Merkle tree that only grows, and gives its root, inclusion paths and consistency proofs
 * for any earlier size. Adding a leaf stores the digest of each full power-of-two subtree it
 * completes; the queries recurse over ranges of leaves and reuse those digests. Sizes passed in
 * may not exceed the leaves added.
 */
#include "qv/servizio/albero.hpp"

#include <bit>

#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::servizio {
namespace {

Digest32 interno(const Digest32& sinistra, const Digest32& destra) {
  ByteWriter w;
  w.u8(0x01).bytes(sinistra).bytes(destra);
  return crypto::sha256(w.view());
}

// The largest power of two smaller than n (n > 1).
std::uint64_t divisione(std::uint64_t n) { return std::bit_floor(n - 1); }

}  // namespace

void AlberoMerkle::aggiungi(const Digest32& foglia) {
  if (livelli_.empty()) livelli_.emplace_back();
  livelli_[0].push_back(foglia);
  // An even level has just completed a pair, whose parent goes one level up. The fourth leaf adds
  // a node to level 1, which then holds two, so level 2 gets one and the loop stops.
  for (std::size_t h = 0; livelli_[h].size() % 2 == 0; ++h) {
    if (h + 1 == livelli_.size()) livelli_.emplace_back();
    const auto& livello = livelli_[h];
    livelli_[h + 1].push_back(interno(livello[livello.size() - 2], livello.back()));
  }
}

Digest32 AlberoMerkle::nodo(std::uint64_t inizio, std::uint64_t n) const {
  // A full, aligned range is read from its level; any other is split. Start 4 with 3 leaves gives
  // the stored node over 4 and 5, joined with leaf 6.
  if (std::has_single_bit(n) && inizio % n == 0) {
    return livelli_[std::countr_zero(n)][inizio / n];
  }
  const std::uint64_t k = divisione(n);
  return interno(nodo(inizio, k), nodo(inizio + k, n - k));
}

Digest32 AlberoMerkle::radice(std::uint64_t n) const {
  if (n == 0) return crypto::sha256({});
  return nodo(0, n);
}

void AlberoMerkle::cammino(std::uint64_t m, std::uint64_t inizio, std::uint64_t n,
                           std::vector<Digest32>& out) const {
  if (n == 1) return;
  const std::uint64_t k = divisione(n);
  if (m < k) {
    cammino(m, inizio, k, out);
    // Pushed after the recursion, so siblings run from the leaf up to the root.
    out.push_back(nodo(inizio + k, n - k));
  } else {
    cammino(m - k, inizio + k, n - k, out);
    out.push_back(nodo(inizio, k));
  }
}

std::vector<Digest32> AlberoMerkle::inclusione(std::uint64_t m, std::uint64_t n) const {
  std::vector<Digest32> out;
  cammino(m, 0, n, out);
  return out;
}

void AlberoMerkle::sottoprova(std::uint64_t m, std::uint64_t inizio, std::uint64_t n, bool completo,
                              std::vector<Digest32>& out) const {
  if (m == n) {
    // While `completo` holds, this subtree is the whole old tree, whose root the verifier already
    // has, so it is left out. From 3 to 4 the proof is leaf 2, leaf 3, then the node over 0 and 1.
    if (!completo) out.push_back(nodo(inizio, n));
    return;
  }
  const std::uint64_t k = divisione(n);
  if (m <= k) {
    sottoprova(m, inizio, k, completo, out);
    out.push_back(nodo(inizio + k, n - k));
  } else {
    sottoprova(m - k, inizio + k, n - k, false, out);
    out.push_back(nodo(inizio, k));
  }
}

std::vector<Digest32> AlberoMerkle::consistenza(std::uint64_t m, std::uint64_t n) const {
  std::vector<Digest32> out;
  if (m > 0 && m < n) sottoprova(m, 0, n, true, out);
  return out;
}

}  // namespace qv::servizio
