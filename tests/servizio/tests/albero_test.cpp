// The service's tree against the RFC 9162 reference, and its proofs against the client's checks.
#include <gtest/gtest.h>

#include <span>

#include "qv/protocol/fiducia/kt.hpp"
#include "qv/servizio/albero.hpp"
#include "qv/test/rfc9162.hpp"

namespace qv::servizio {
namespace {

namespace ref = qv::test::rfc9162;

// Leaf i holds the low byte of i, 0xa5 and the high byte of i, so leaf 69 is 45 a5 00 in hex. No
// two leaves match below 65536, and a swapped or repeated leaf therefore changes the root.
ref::Leaves foglie(std::size_t n) {
  ref::Leaves out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<std::uint8_t>(i), 0xa5, static_cast<std::uint8_t>(i >> 8)});
  return out;
}

TEST(AlberoMerkle, RootsPathsAndProofsOfEveryPrefixMatchTheReference) {
  constexpr std::size_t kFoglie = 70;
  const ref::Leaves tutte = foglie(kFoglie);
  AlberoMerkle albero;
  // The root of no leaves is the SHA-256 of the empty string.
  EXPECT_EQ(albero.radice(0), crypto::sha256({}));
  // The tree is fed leaf hashes, while the reference functions take the raw leaves and hash them
  // themselves. All 70 go in before the loop, so every n below 70 asks for the root of an earlier
  // size.
  for (const auto& f : tutte) albero.aggiungi(ref::leaf_hash(f));
  for (std::size_t n = 1; n <= kFoglie; ++n) {
    const std::span<const Bytes> prefisso = std::span<const Bytes>(tutte).first(n);
    const Digest32 radice = ref::mth(prefisso);
    ASSERT_EQ(albero.radice(n), radice) << n;
    for (std::size_t m = 0; m < n; ++m) {
      ASSERT_EQ(albero.inclusione(m, n), ref::path(m, prefisso)) << m << " of " << n;
    }
    // m reaches n on purpose: a tree is consistent with itself, and that proof is empty.
    for (std::size_t m = 1; m <= n; ++m) {
      const auto prova = albero.consistenza(m, n);
      ASSERT_EQ(prova, ref::subproof(m, prefisso, true)) << m << " to " << n;
      const protocol::ConsistencyProof servita{m, n, prova};
      EXPECT_TRUE(protocol::verify_consistency_proof(servita, m, ref::mth(prefisso.first(m)), radice)) << m << " " << n;
    }
  }
}

}  // namespace
}  // namespace qv::servizio
