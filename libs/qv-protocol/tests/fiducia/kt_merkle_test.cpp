// Proof checks against a reference built straight from RFC 9162's definitions of MTH, PATH
// and PROOF (section 2.1), independent of the verifier's iterative algorithms.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "fiducia/kt_merkle.hpp"
#include "qv/crypto/cursor.hpp"
#include "qv/crypto/hash.hpp"
#include "qv/test/rfc9162.hpp"

namespace qv::protocol {
namespace {

using namespace qv::test::rfc9162;

// Each leaf holds its position and the tree size, so leaf 1 of 4 is {1, 0x5a, 4}. No two leaves of
// a tree are equal while n is at most 256, the range of the one-byte position, and trees of
// different sizes in these tests share no leaves.
Leaves make_leaves(std::size_t n) {
  Leaves out;
  for (std::size_t i = 0; i < n; ++i) out.push_back({static_cast<std::uint8_t>(i), 0x5a, static_cast<std::uint8_t>(n)});
  return out;
}

// Takes any bit number, because the byte index wraps at 32: bit 300 gives 300 / 8 = 37, so byte 5,
// and 300 % 8 = 4, so mask 0x10. The XOR guarantees that the digest really changes.
void flip(Digest32& d, std::size_t bit) { d[bit / 8 % 32] ^= static_cast<std::uint8_t>(1u << (bit % 8)); }

constexpr std::size_t kMaxLeaves = 64;

TEST(KtInclusion, EveryProofUpTo64LeavesVerifiesAndEveryOneBitChangeIsRefused) {
  for (std::size_t n = 1; n <= kMaxLeaves; ++n) {
    const Leaves leaves = make_leaves(n);
    const Digest32 root = mth(leaves);
    for (std::size_t m = 0; m < n; ++m) {
      const InclusionProof proof{m, n, path(m, leaves)};
      const Digest32 leaf = leaf_hash(leaves[m]);
      // Stops the test at the first intact proof that fails, since the refusals below would prove
      // nothing if the undamaged proof were refused too.
      ASSERT_TRUE(verify_inclusion_of_leaf(proof, leaf, root)) << n << " " << m;

      for (std::size_t e = 0; e < proof.path.size(); ++e) {
        InclusionProof bad = proof;
        // The position moves with both the element and the leaf, so the damage does not sit in one
        // fixed bit. Element 2 for leaf 5 gives bit 19, which is byte 2, bit 3.
        flip(bad.path[e], 7 * e + m);
        EXPECT_FALSE(verify_inclusion_of_leaf(bad, leaf, root)) << n << " " << m << " " << e;
      }
      Digest32 bad_leaf = leaf;
      flip(bad_leaf, m);
      EXPECT_FALSE(verify_inclusion_of_leaf(proof, bad_leaf, root)) << n << " " << m;
      Digest32 bad_root = root;
      flip(bad_root, n);
      EXPECT_FALSE(verify_inclusion_of_leaf(proof, leaf, bad_root)) << n << " " << m;
      // Runs up to the first power of two not below n, so that the last change always pushes the
      // index out of the tree. With n = 5 the bits are 1, 2, 4 and 8: index 0 becomes 1, 2 and 4,
      // which are other leaves, and then 8, which is past the end.
      for (std::uint64_t bit = 1; bit < 2 * n; bit <<= 1) {
        InclusionProof moved = proof;
        moved.index ^= bit;
        EXPECT_FALSE(verify_inclusion_of_leaf(moved, leaf, root)) << n << " " << m << " " << bit;
      }
    }
  }
}

TEST(KtConsistency, EveryProofUpTo64LeavesVerifiesAndEveryOneBitChangeIsRefused) {
  for (std::size_t n = 1; n <= kMaxLeaves; ++n) {
    const Leaves leaves = make_leaves(n);
    const Digest32 new_root = mth(leaves);
    // Starts at 1 because an old size of 0 has no subproof to build. At m == n the path is empty
    // and both roots are equal, so the element loop is skipped and only the two root changes are
    // tried.
    for (std::size_t m = 1; m <= n; ++m) {
      // The older tree is the first m leaves of the same list, which is what an append-only log
      // guarantees.
      const Digest32 old_root = mth(std::span<const Bytes>(leaves).first(m));
      const ConsistencyProof proof{m, n, subproof(m, leaves, true)};
      ASSERT_TRUE(verify_consistency_proof(proof, m, old_root, new_root)) << m << " " << n;

      for (std::size_t e = 0; e < proof.path.size(); ++e) {
        ConsistencyProof bad = proof;
        flip(bad.path[e], 5 * e + n);
        EXPECT_FALSE(verify_consistency_proof(bad, m, old_root, new_root)) << m << " " << n << " " << e;
      }
      Digest32 bad_old = old_root;
      flip(bad_old, m);
      EXPECT_FALSE(verify_consistency_proof(proof, m, bad_old, new_root)) << m << " " << n;
      Digest32 bad_new = new_root;
      flip(bad_new, n);
      EXPECT_FALSE(verify_consistency_proof(proof, m, old_root, bad_new)) << m << " " << n;
    }
  }
}

// Turns an accepted proof into an empty string, so that a case which should have been refused
// fails the comparison with its expected detail.
std::string failure(const std::expected<void, ProtocolError>& r) { return r ? "" : std::string(r.error().detail); }

TEST(KtInclusion, RefusalTexts) {
  const Leaves four = make_leaves(4);
  const Digest32 root = mth(four);
  const Digest32 leaf = leaf_hash(four[1]);
  // The path of leaf 1 in four leaves has two elements: the hash of leaf 0, then the root over
  // leaves 2 and 3. The variants below have three and one.
  const Path good = path(1, four);
  struct Case {
    const char* name;
    InclusionProof proof;
    Digest32 root;
    const char* detail;
  };
  Path longer = good;
  longer.push_back(root);
  Path shorter(good.begin(), good.end() - 1);
  // Only the last case has a valid index and a path of the right length, so it alone gets as far
  // as the root comparison. It passes the leaf hash as a root that cannot match.
  const Case cases[] = {
      {"index equal to size", {4, 4, good}, root, "indice fuori dal log"},
      {"empty log", {0, 0, {}}, root, "indice fuori dal log"},
      {"extra element", {1, 4, longer}, root, "cammino troppo lungo"},
      {"missing element", {1, 4, shorter}, root, "cammino troppo corto"},
      {"other root", {1, 4, good}, leaf, "radice non corrispondente"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure(verify_inclusion_of_leaf(c.proof, leaf, c.root)), c.detail) << c.name;
}

TEST(KtInclusion, SingleLeafAndLastOfFive) {
  // In a tree of one leaf the root is the leaf hash itself, so the right path is empty and even
  // one extra element is refused.
  const Leaves one = make_leaves(1);
  const Digest32 leaf = leaf_hash(one[0]);
  EXPECT_TRUE(verify_inclusion_of_leaf({0, 1, {}}, leaf, leaf));
  EXPECT_EQ(failure(verify_inclusion_of_leaf({0, 1, {leaf}}, leaf, leaf)), "cammino troppo lungo");

  // Five leaves split into 4 and 1. The last leaf is the whole right side, so its path is a single
  // element, the root of the first four, while leaf 0 of the same tree needs three.
  const Leaves five = make_leaves(5);
  const Digest32 first_four = mth(std::span<const Bytes>(five).first(4));
  const Digest32 last = leaf_hash(five[4]);
  EXPECT_TRUE(verify_inclusion_of_leaf({4, 5, {first_four}}, last, interior(first_four, last)));
}

TEST(KtConsistency, RefusalTexts) {
  const Leaves eight = make_leaves(8);
  const Digest32 r4 = mth(std::span<const Bytes>(eight).first(4));
  const Digest32 r8 = mth(eight);
  const Path good = subproof(4, eight, true);
  const Leaves six = make_leaves(6);
  const Digest32 r6 = mth(six);
  const Digest32 r3 = mth(std::span<const Bytes>(six).first(3));
  // Holds four elements: leaf hash 2, leaf hash 3, the root over leaves 0 and 1, and the root over
  // leaves 4 and 5. Dropping or adding one tests the length in both directions.
  const Path from3 = subproof(3, six, true);
  Path longer = from3;
  longer.push_back(r6);
  Path shorter(from3.begin(), from3.end() - 1);
  struct Case {
    const char* name;
    ConsistencyProof proof;
    std::uint64_t asked;
    Digest32 old_root, new_root;
    const char* detail;
  };
  // The last two cases tell the two root failures apart. "rewritten log" gives the right new root
  // and a wrong old one, while "other new root" gives the right old root and a wrong new one. In
  // the first case the proof is for size 4 but the caller asked about 3, which is refused although
  // the proof itself is sound.
  const Case cases[] = {
      {"other size asked", {4, 8, good}, 3, r4, r8, "la prova non riguarda la dimensione richiesta"},
      {"shrinking", {8, 4, good}, 8, r8, r4, "dimensioni incoerenti"},
      {"equal sizes with a path", {8, 8, good}, 8, r8, r8, "cammino inatteso"},
      {"equal sizes, other roots", {8, 8, {}}, 8, r8, r4, "radice cambiata a parita di dimensione"},
      {"from empty with a path", {0, 8, good}, 0, r4, r8, "cammino inatteso"},
      {"missing element", {3, 6, shorter}, 3, r3, r6, "cammino troppo corto"},
      {"extra element", {3, 6, longer}, 3, r3, r6, "cammino troppo lungo"},
      {"rewritten log", {3, 6, from3}, 3, r6, r6, "la radice precedente non si ricostruisce: il log e stato riscritto"},
      {"other new root", {3, 6, from3}, 3, r3, r3, "radice attuale non corrispondente"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(failure(verify_consistency_proof(c.proof, c.asked, c.old_root, c.new_root)), c.detail) << c.name;
  }
}

TEST(KtConsistency, ShapesOfSmallProofs) {
  const Leaves eight = make_leaves(8);
  const Digest32 r4 = mth(std::span<const Bytes>(eight).first(4));
  const Digest32 p = mth(std::span<const Bytes>(eight).subspan(4));
  // Four leaves form a complete left subtree of eight, so the proof carries only the right half.
  // The verifier takes r4 from its caller.
  EXPECT_TRUE(verify_consistency_proof({4, 8, {p}}, 4, r4, interior(r4, p)));

  const Leaves four = make_leaves(4);
  const Digest32 l2 = leaf_hash(four[2]);
  const Digest32 l3 = leaf_hash(four[3]);
  const Digest32 r2 = mth(std::span<const Bytes>(four).first(2));
  // Three leaves do not fill a subtree of four. The split is at 2, so the proof descends into
  // leaves 2 and 3, gives l2 and l3, and then adds r2. The old root is interior(r2, l2), and the
  // new one joins r2 with interior(l2, l3).
  EXPECT_EQ(subproof(3, four, true), (Path{l2, l3, r2}));
  EXPECT_TRUE(verify_consistency_proof({3, 4, {l2, l3, r2}}, 3, interior(r2, l2), mth(four)));

  // An empty tree is a prefix of every log, so an empty path is accepted even with two unrelated
  // roots. For equal sizes the roots must be equal.
  EXPECT_TRUE(verify_consistency_proof({0, 8, {}}, 0, p, r4));
  EXPECT_TRUE(verify_consistency_proof({8, 8, {}}, 8, r4, r4));
}

// Trees too large to build: each subtree a proof does not open stands for itself, by a
// digest of its range.
struct Range {
  std::uint64_t start, size;
};
// Hashes the start and the size, 16 bytes in all, so that distinct ranges get distinct digests.
// This works because a verifier only combines sibling digests and never needs what lies beneath
// them.
Digest32 opaque(Range r) {
  ByteWriter input;
  input.u64_be(r.start).u64_be(r.size);
  return crypto::sha256(input.view());
}

// PATH(m, D[start, start + n]) and the root it leads to from `leaf`.
Digest32 inclusion_of(std::uint64_t m, Range r, const Digest32& leaf, Path& path) {
  // Expects m below r.size, so here m is 0 and the leaf hash is already the root of its range.
  if (r.size == 1) return leaf;
  // The split is the largest power of two below the size, so each step at least strips the top
  // level and the recursion stays within 64 levels even for the largest size.
  const auto k = split(r.size);
  if (m < k) {
    const auto right = opaque({r.start + k, r.size - k});
    const auto left = inclusion_of(m, {r.start, k}, leaf, path);
    // Added after the recursion returns, so that the path runs from the leaf's sibling up to the
    // root's child, the order in which the verifier consumes it.
    path.push_back(right);
    return interior(left, right);
  }
  const auto left = opaque({r.start, k});
  const auto right = inclusion_of(m - k, {r.start + k, r.size - k}, leaf, path);
  path.push_back(left);
  return interior(left, right);
}

struct Roots {
  Digest32 old_root, new_root;
};

// SUBPROOF(m, D[start, start + n], b) with the old and new roots it proves.
Roots consistency_of(std::uint64_t m, Range r, bool b, Path& path) {
  // Expects 1 <= m <= size. When they are equal the old tree covers this whole range, and the old
  // and new roots of the range are the same digest.
  if (m == r.size) {
    const auto whole = opaque(r);
    // The flag b stays true only while the descent has gone left each time. The range is then the
    // entire old tree, whose root the verifier already holds, so it is not sent.
    if (!b) path.push_back(whole);
    return {whole, whole};
  }
  const auto k = split(r.size);
  // The old tree lies within the left half, so the right half is new and is joined only to the new
  // root.
  if (m <= k) {
    const auto inner = consistency_of(m, {r.start, k}, b, path);
    const auto right = opaque({r.start + k, r.size - k});
    path.push_back(right);
    return {inner.old_root, interior(inner.new_root, right)};
  }
  // The old tree contains the whole left half, so that half goes into both roots. The flag becomes
  // false because the rest is only a part of the old tree, and its digest must be sent.
  const auto inner = consistency_of(m - k, {r.start + k, r.size - k}, false, path);
  const auto left = opaque({r.start, k});
  path.push_back(left);
  return {interior(left, inner.old_root), interior(left, inner.new_root)};
}

constexpr std::uint64_t kTop = UINT64_MAX;
constexpr std::uint64_t kHalf = std::uint64_t{1} << 63;

// Sizes the wire's 64-bit fields allow, past where doubling a power of two overflows.
TEST(KtProofs, LargestSizesVerifyAndRefuseDamage) {
  // Covers both sides of the 2^63 split. Leaf 0 of the largest tree has a path of 64 elements,
  // while leaf 2^63 in a tree of 2^63 + 1 has just one, the whole left half.
  const std::pair<std::uint64_t, std::uint64_t> inclusions[] = {
      {0, kTop}, {kTop - 1, kTop}, {kHalf, kHalf + 1}, {kHalf - 1, kTop}, {kHalf, kTop}};
  for (const auto& [index, size] : inclusions) {
    const auto leaf = opaque({index, 1});
    InclusionProof proof{index, size, {}};
    const auto root = inclusion_of(index, {0, size}, leaf, proof.path);
    EXPECT_TRUE(verify_inclusion_of_leaf(proof, leaf, root)) << index << " " << size;
    flip(proof.path.front(), 3);
    EXPECT_FALSE(verify_inclusion_of_leaf(proof, leaf, root)) << index << " " << size;
  }
  // Each m is at least 1 and below n, so the path has an element to remove below. For 2^63 in 2^63
  // + 1 it has exactly one, the added leaf, and removing it leaves an empty path.
  const std::pair<std::uint64_t, std::uint64_t> consistencies[] = {
      {kHalf, kHalf + 1}, {1, kTop}, {kTop - 1, kTop}, {kHalf + 1, kTop}, {(kHalf >> 1) + 3, kHalf + 1}, {kHalf, kTop}};
  for (const auto& [m, n] : consistencies) {
    ConsistencyProof proof{m, n, {}};
    const auto roots = consistency_of(m, {0, n}, true, proof.path);
    EXPECT_TRUE(verify_consistency_proof(proof, m, roots.old_root, roots.new_root)) << m << " " << n;
    proof.path.pop_back();
    EXPECT_EQ(failure(verify_consistency_proof(proof, m, roots.old_root, roots.new_root)), "cammino troppo corto")
        << m << " " << n;
  }
}

}  // namespace
}  // namespace qv::protocol
