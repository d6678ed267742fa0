#pragma once
// The store's version as one connection sees it: what another connection committed and what
// this one changed. Two reads that give the same version saw the same data, so a value read
// at one still holds at the other.

#include <cstdint>

#include "qv/store/base/store.hpp"

namespace qv::store {

struct VersioneDelMagazzino {
  std::int64_t altrui = 0;
  std::int64_t nostre = 0;

  bool operator==(const VersioneDelMagazzino&) const = default;
};

[[nodiscard]] Result<VersioneDelMagazzino> store_version(Store& store);

}  // namespace qv::store
