#include "edwards_montgomery.hpp"

#include <vector>

#include "qv/crypto/invariant.hpp"

namespace qv::crypto {

// With y = Y / Z, u = (Z + Y) / (Z - Y): the denominators are inverted together.
void montgomery_u_of_edwards(std::span<const EdwardsYZ> points, std::span<Key32> u) {
  using namespace field25519;
  if (u.size() != points.size()) broken_invariant("the map to u: as many outputs as points");
  std::vector<Element> inverses(points.size());
  for (std::size_t i = 0; i < points.size(); ++i) inverses[i] = sub(points[i].z, points[i].y);
  invert_all(inverses);
  for (std::size_t i = 0; i < points.size(); ++i) u[i] = to_bytes(mul(add(points[i].z, points[i].y), inverses[i]));
  secure_wipe(inverses.data(), inverses.size() * sizeof(Element));
}

}  // namespace qv::crypto
