#pragma once
// The service's side of an RFC 9162 Merkle tree: roots of any prefix, audit paths and
// consistency proofs, over leaf hashes already computed.

#include <cstdint>
#include <vector>

#include "qv/crypto/bytes.hpp"

namespace qv::servizio {

class AlberoMerkle {
 public:
  void aggiungi(const Digest32& foglia);
  std::uint64_t dimensione() const { return livelli_.empty() ? 0 : livelli_[0].size(); }

  // MTH of the first `n` leaves; the hash of the empty string for none.
  Digest32 radice(std::uint64_t n) const;
  // PATH(m, D[n]).
  std::vector<Digest32> inclusione(std::uint64_t m, std::uint64_t n) const;
  // PROOF(m, D[n]), 0 < m <= n.
  std::vector<Digest32> consistenza(std::uint64_t m, std::uint64_t n) const;

 private:
  Digest32 nodo(std::uint64_t inizio, std::uint64_t n) const;
  void cammino(std::uint64_t m, std::uint64_t inizio, std::uint64_t n, std::vector<Digest32>& out) const;
  void sottoprova(std::uint64_t m, std::uint64_t inizio, std::uint64_t n, bool completo,
                  std::vector<Digest32>& out) const;

  // livelli_[h][i]: the hash of the complete subtree of 2^h leaves that starts at leaf i * 2^h.
  std::vector<std::vector<Digest32>> livelli_;
};

}  // namespace qv::servizio
