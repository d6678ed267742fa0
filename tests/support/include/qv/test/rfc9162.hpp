#pragma once
// RFC 9162's definitions of MTH, PATH and PROOF (section 2.1), written straight from the text
// over whole leaves: the independent reference that the log's verifier and the test service's
// tree are checked against.

#include <bit>
#include <cstdint>
#include <span>
#include <vector>

#include "qv/crypto/bytes.hpp"
#include "qv/crypto/hash.hpp"

namespace qv::test::rfc9162 {

using Leaves = std::vector<Bytes>;
using Path = std::vector<Digest32>;

inline Digest32 leaf_hash(const Bytes& data) {
  Bytes input{0x00};
  input.insert(input.end(), data.begin(), data.end());
  return crypto::sha256(input);
}

inline Digest32 interior(const Digest32& left, const Digest32& right) {
  Bytes input{0x01};
  input.insert(input.end(), left.begin(), left.end());
  input.insert(input.end(), right.begin(), right.end());
  return crypto::sha256(input);
}

// The largest power of two below n, for n >= 2; doubling would overflow past 2^63.
inline std::uint64_t split(std::uint64_t n) { return std::bit_floor(n - 1); }

// MTH(D[n]).
inline Digest32 mth(std::span<const Bytes> d) {
  if (d.size() == 1) return leaf_hash(d[0]);
  const std::size_t k = split(d.size());
  return interior(mth(d.first(k)), mth(d.subspan(k)));
}

// PATH(m, D[n]).
inline Path path(std::size_t m, std::span<const Bytes> d) {
  if (d.size() == 1) return {};
  const std::size_t k = split(d.size());
  Path out;
  if (m < k) {
    out = path(m, d.first(k));
    out.push_back(mth(d.subspan(k)));
  } else {
    out = path(m - k, d.subspan(k));
    out.push_back(mth(d.first(k)));
  }
  return out;
}

// SUBPROOF(m, D[n], b).
inline Path subproof(std::size_t m, std::span<const Bytes> d, bool b) {
  const std::size_t n = d.size();
  if (m == n) return b ? Path{} : Path{mth(d)};
  const std::size_t k = split(n);
  Path out;
  if (m <= k) {
    out = subproof(m, d.first(k), b);
    out.push_back(mth(d.subspan(k)));
  } else {
    out = subproof(m - k, d.subspan(k), false);
    out.push_back(mth(d.first(k)));
  }
  return out;
}

}  // namespace qv::test::rfc9162
